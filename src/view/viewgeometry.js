// The log view's geometry and selection helpers: font sizes, the first line and scroll offsets,
// wheel steps, and the words and character selections on lines. No DOM, so node tests them.

// Above this the spacer is capped and scrolling is mapped proportionally; the web view caps
// element heights, and this keeps well clear of it.
export const MAX_SCROLL_PX = 8000000;

export const DEFAULT_FONT_PX = 12.5;
const MIN_FONT_PX = 8;
const MAX_FONT_PX = 30;
const WORD_CHAR = /[\w$@%#.\-:/~]/;
const WORD_TRAIL = /[.:\-/]/;

// A font size the view can live with: 0 or a non-number is the default, the rest is clamped
// (a tiny size would give a row height of 0 and an endless row pool).
export function validFontSize(px) {
  const n = Number(px);
  if (!Number.isFinite(n) || n === 0) return DEFAULT_FONT_PX;
  return Math.min(MAX_FONT_PX, Math.max(MIN_FONT_PX, n));
}

// Largest first line without wrapping: the newest line sits in the last row but one,
// clear of the horizontal scroll bar.
export function largestTop(n, visibleRows) {
  return Math.max(0, n - visibleRows + 1);
}

// The earliest index t such that the lines t..i take at most `budget` rows; line i counts
// even when it alone needs more.
export function fitBack(i, budget, rowsOf) {
  let t = i;
  let rows = rowsOf(i);
  while (t > 0) {
    const r = rowsOf(t - 1);
    if (rows + r > budget) break;
    rows += r;
    t--;
  }
  return t;
}

// Scroll geometry g: { lineH, scaled, maxTop, room } (room = the whole scroll range in px).
export function offsetForTop(top, g) {
  if (!g.scaled) return top * g.lineH;
  return g.maxTop > 0 ? (top / g.maxTop) * g.room : 0;
}

export function topForOffset(offset, g) {
  const t = g.scaled ? Math.round((offset / Math.max(1, g.room)) * g.maxTop) : Math.floor(offset / g.lineH);
  return Math.min(g.maxTop, Math.max(0, t));
}

// The first line for a scroll offset. The end of the range is the bottom even when the range
// is no whole number of rows, so following can switch on by scrolling.
export function topAfterScroll(offset, maxOffset, g) {
  return offset >= maxOffset - 1 ? g.maxTop : topForOffset(offset, g);
}

// Lines to scroll for a wheel delta in lines, with the fraction carried from earlier deltas.
// A delta of a line or more (every wheel notch) moves at least one line; touchpads send many
// small deltas, which add up to whole lines instead of each moving a full line.
export function wheelStep(carry, lines) {
  if (!Number.isFinite(lines) || lines === 0) return { step: 0, carry };
  if (Math.abs(lines) >= 1) return { step: Math.sign(lines) * Math.round(Math.abs(lines)), carry: 0 };
  const sum = (Math.sign(carry) === -Math.sign(lines) ? 0 : carry) + lines;
  const step = Math.trunc(sum) || 0;
  return { step, carry: sum - step };
}

// The word around a character index as [start, end): word characters are those of ids, paths
// and numbers; trailing punctuation is given back. Off any word, the one character there.
export function wordRangeAt(text, index) {
  const isWord = (i) => i >= 0 && i < text.length && WORD_CHAR.test(text[i]);
  let i = index;
  if (!isWord(i) && isWord(i - 1)) i--;
  if (isWord(i)) {
    let a = i;
    let b = i + 1;
    while (isWord(a - 1)) a--;
    while (isWord(b)) b++;
    while (b > a && WORD_TRAIL.test(text[b - 1])) b--;
    if (b > a) return [a, b];
  }
  return [index, Math.min(index + 1, text.length)];
}

// A character selection in reading order, or null when its two ends are equal.
export function orderedTextSel(ts) {
  if (!ts || !ts.a || !ts.b) return null;
  const { a, b } = ts;
  if (a.id === b.id && a.col === b.col) return null;
  const aFirst = a.id < b.id || (a.id === b.id && a.col < b.col);
  return aFirst ? { start: a, end: b } : { start: b, end: a };
}

// The part of an ordered character selection on one line, as renderLine takes it.
export function textSelOnLine(order, id) {
  if (!order || id < order.start.id || id > order.end.id) return null;
  return {
    start: id === order.start.id ? order.start.col : 0,
    end: id === order.end.id ? order.end.col : Infinity,
  };
}
