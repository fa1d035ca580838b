// The log view's line functions: one row's HTML with rule colours, search hits, the current hit
// and a character selection layered in it, and the mapping between characters and monospace cells.
// Nothing at module level touches the DOM, so node loads this module as the page does.

import { forEachMatch, ruleCss } from '../model/rules.js';

// The characters of a line a row shows; the details pane has the rest.
export const RENDER_CAP = 5000;

const MAX_RULE_MATCHES = 500;
const MAX_SEARCH_HITS = 1000;
const PAINT_SEARCH = 65000;
const PAINT_CURRENT = 65001;
const TAB = 9;
const TAB_CELLS = 8;

const HTML_SPECIAL = /[&<>"]/;
const HTML_SPECIAL_ALL = /[&<>"]/g;
const HTML_ENTITY = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

// The only way outside text becomes HTML in the page.
function escapeHtml(s) {
  return HTML_SPECIAL.test(s) ? s.replace(HTML_SPECIAL_ALL, (c) => HTML_ENTITY[c]) : s;
}

// Characters a row would draw as nothing, or that reorder the text around them (a right-to-left
// override makes "file \u202Etxt.exe" read "file exe.txt"): C0 controls but the tab, DEL, C1
// controls and the bidirectional marks, embeddings, overrides and isolates. A row shows each as
// its escape, in cells of its own.
const CONTROL = /[\x00-\x08\x0a-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;
const CONTROL_ALL = new RegExp(CONTROL.source, 'g');

export function controlEscape(c) {
  const code = c.charCodeAt(0);
  return code <= 0xff ? '\\x' + code.toString(16).toUpperCase().padStart(2, '0') : '\\u' + code.toString(16).toUpperCase().padStart(4, '0');
}

// Row text as HTML: escaped, and every control character shown as its escape.
function rowHtml(s) {
  const html = escapeHtml(s);
  return CONTROL.test(html) ? html.replace(CONTROL_ALL, (c) => '<span class="cc">' + controlEscape(c) + '</span>') : html;
}

function truncationNote(length) {
  return ' … (+' + (length - RENDER_CAP) + ' chars, see details)';
}

// A row's content: `html`, and `text` when the row shows the line's characters as they are (no
// highlight, selection, escape or cut), so that it can go in as a text node without parsing.
// With `win` ({from, to}, from rowWindow) only those characters of the row are drawn; the ones
// before and after them are off screen and stay in the row undisplayed, so that the row still
// holds its whole text; the row puts the first drawn character in its place itself.
export function renderLine(text, rules, search, cur, selR, win = null) {
  const full = typeof text === 'string' ? text : text == null ? '' : String(text);
  const cut = full.length > RENDER_CAP ? full.slice(0, RENDER_CAP) : full;
  const style = lineStyle(full, rules);
  const paint = paintLine(cut, rules, search, cur);
  if (!paint && !selR && !win && cut === full && full !== '' && !CONTROL.test(full)) {
    return { html: escapeHtml(full), style, text: full };
  }
  const from = win ? win.from : 0;
  const to = win ? win.to : cut.length;
  let html = undrawn(cut.slice(0, from));
  if (!paint && !selR) {
    html += rowHtml(cut.slice(from, to));
  } else {
    const selStart = selR ? clamp(selR.start, cut.length) : 0;
    const selEnd = selR ? clamp(selR.end, cut.length) : 0;
    html += writeRuns(cut, paint, rules ? rules.styles : [''], selStart, selEnd, from, to);
  }
  html += undrawn(cut.slice(to));
  if (selR && selR.end === Infinity) html += '<span class="tsel"> </span>';
  if (full.length > RENDER_CAP) html += '<span class="trunc">' + escapeHtml(truncationNote(full.length)) + '</span>';
  return { html: html === '' ? '&#8203;' : html, style, text: null };
}

// Characters of a row outside its window: in the row, never laid out (they are one-cell Latin
// text, with nothing to escape but markup characters).
function undrawn(s) {
  return s === '' ? '' : '<span class="off">' + escapeHtml(s) + '</span>';
}

// Characters of an unwrapped row are drawn in windows of this many.
const WINDOW_CHUNK = 128;
// Rows up to this long are drawn whole.
const WINDOW_MIN = 1024;
// The soft hyphen draws nothing in a row that does not break.
const ONE_CELL_LATIN = /^[\x20-\x7e\xa0-\xac\xae-\xff]*$/;

// The characters [from, to) of an unwrapped row that cover its columns firstCol to lastCol (the
// ones the text column shows, in full or in part), or null when the whole row is drawn: a long
// row draws only what can be seen of it, instead of having the engine lay out and shape thousands
// of characters off screen. Only rows of printable ASCII and Latin-1, which every monospace font
// draws one cell wide, are cut: character i starts at column i. The window reaches a column
// beyond each end, so that a cut run's outline and corners stay off screen, and starts at a
// multiple of WINDOW_CHUNK, so that scrolling sideways writes a row again only when its window
// must move.
export function rowWindow(text, firstCol, lastCol) {
  const n = Math.min(text.length, RENDER_CAP);
  if (n <= WINDOW_MIN) return null;
  if (!ONE_CELL_LATIN.test(text.length > n ? text.slice(0, n) : text)) return null;
  const chunkOf = (col) => Math.floor(col / WINDOW_CHUNK) * WINDOW_CHUNK;
  const from = Math.max(0, Math.min(chunkOf(firstCol - 1), chunkOf(n - 1)));
  const to = Math.min(n, from + (Math.ceil((lastCol - firstCol + 3) / WINDOW_CHUNK) + 1) * WINDOW_CHUNK);
  return from === 0 && to === n ? null : { from, to };
}

function clamp(i, n) {
  return Math.min(Math.max(Number(i) || 0, 0), n);
}

function lineStyle(full, rules) {
  if (!rules || !rules.lineRules) return '';
  for (const lr of rules.lineRules) if (lr.test(full)) return ruleCss(lr, false);
  return '';
}

// Per-character paint values, allocated only once something paints. Rules are painted last to
// first so that an earlier rule wins where matches overlap; search hits and the current hit go on top.
function paintLine(cut, rules, search, cur) {
  let paint = null;
  const fill = (value) => (s, e) => {
    paint ??= new Uint16Array(cut.length);
    paint.fill(value, s, e);
  };
  const matchRules = rules && rules.matchRules ? rules.matchRules : [];
  for (let i = matchRules.length - 1; i >= 0; i--) {
    forEachMatch(matchRules[i].re, cut, fill(matchRules[i].style), MAX_RULE_MATCHES);
  }
  if (search && search.re) forEachMatch(search.re, cut, fill(PAINT_SEARCH), MAX_SEARCH_HITS);
  if (cur && cur.end <= cut.length) {
    const s = Math.max(0, cur.start);
    if (cur.end > s) fill(PAINT_CURRENT)(s, cur.end);
  }
  return paint;
}

function writeRuns(cut, paint, styles, selStart, selEnd, from, to) {
  const valueAt = (i) => (paint ? paint[i] : 0);
  const selectedAt = (i) => i >= selStart && i < selEnd;
  let html = '';
  let runStart = from;
  for (let i = from + 1; i <= to; i++) {
    if (i < to && valueAt(i) === valueAt(runStart) && selectedAt(i) === selectedAt(runStart)) continue;
    html += writeRun(cut.slice(runStart, i), valueAt(runStart), styles, selectedAt(runStart));
    runStart = i;
  }
  return html;
}

function writeRun(text, value, styles, selected) {
  let html = rowHtml(text);
  if (value === PAINT_SEARCH) html = '<mark>' + html + '</mark>';
  else if (value === PAINT_CURRENT) html = '<mark class="cur">' + html + '</mark>';
  else if (value !== 0) html = '<span style="' + escapeHtml(styles[value] ?? '') + '">' + html + '</span>';
  return selected ? '<span class="tsel">' + html + '</span>' : html;
}

// Cells of what a row draws for the character at index i at visual column v: a tab reaches the
// next stop, a control character its escape, a combining mark, a zero-width character and the
// second half of a surrogate pair nothing (they draw onto the character before), a wide East
// Asian character or emoji two, every other character one.
function cellWidth(text, i, v) {
  const code = text.charCodeAt(i);
  if (code < 0x300 && code >= 0x20 && (code < 0x7f || code >= 0xa0)) return 1;
  if (code === TAB) return TAB_CELLS - (v % TAB_CELLS);
  const c = text[i];
  if (CONTROL.test(c)) return controlEscape(c).length;
  if (code >= 0xdc00 && code <= 0xdfff && i > 0 && isHighSurrogate(text.charCodeAt(i - 1))) return 0;
  const point = text.codePointAt(i);
  if (ZERO_WIDTH.test(String.fromCodePoint(point))) return 0;
  return isWide(point) ? 2 : 1;
}

function isHighSurrogate(code) {
  return code >= 0xd800 && code <= 0xdbff;
}

const ZERO_WIDTH = /^[\p{Mn}\p{Me}\u200b-\u200d\u2060\ufeff]$/u;

// East Asian wide and full-width ranges, and the emoji blocks, as [first, last] code points.
const WIDE = [
  [0x1100, 0x115f], [0x231a, 0x231b], [0x2329, 0x232a], [0x23e9, 0x23ec], [0x23f0, 0x23f0], [0x23f3, 0x23f3],
  [0x25fd, 0x25fe], [0x2614, 0x2615], [0x2648, 0x2653], [0x267f, 0x267f], [0x2693, 0x2693], [0x26a1, 0x26a1],
  [0x26aa, 0x26ab], [0x26bd, 0x26be], [0x26c4, 0x26c5], [0x26ce, 0x26ce], [0x26d4, 0x26d4], [0x26ea, 0x26ea],
  [0x26f2, 0x26f3], [0x26f5, 0x26f5], [0x26fa, 0x26fa], [0x26fd, 0x26fd], [0x2705, 0x2705], [0x270a, 0x270b],
  [0x2728, 0x2728], [0x274c, 0x274c], [0x274e, 0x274e], [0x2753, 0x2755], [0x2757, 0x2757], [0x2795, 0x2797],
  [0x27b0, 0x27b0], [0x27bf, 0x27bf], [0x2b1b, 0x2b1c], [0x2b50, 0x2b50], [0x2b55, 0x2b55], [0x2e80, 0x303e],
  [0x3041, 0x33ff], [0x3400, 0x4dbf], [0x4e00, 0x9fff], [0xa000, 0xa4cf], [0xa960, 0xa97f], [0xac00, 0xd7a3],
  [0xf900, 0xfaff], [0xfe10, 0xfe19], [0xfe30, 0xfe6f], [0xff00, 0xff60], [0xffe0, 0xffe6], [0x16fe0, 0x18aff],
  [0x1b000, 0x1b2ff], [0x1f004, 0x1f004], [0x1f0cf, 0x1f0cf], [0x1f18e, 0x1f18e], [0x1f191, 0x1f19a],
  [0x1f200, 0x1f2ff], [0x1f300, 0x1f64f], [0x1f680, 0x1f6ff], [0x1f7e0, 0x1f7eb], [0x1f90c, 0x1f9ff],
  [0x1fa70, 0x1faff], [0x20000, 0x2fffd], [0x30000, 0x3fffd],
];

function isWide(point) {
  if (point < 0x1100) return false;
  let lo = 0;
  let hi = WIDE.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (point < WIDE[mid][0]) hi = mid - 1;
    else if (point > WIDE[mid][1]) lo = mid + 1;
    else return true;
  }
  return false;
}

// Text whose every character takes one cell: its rows are counted by one division.
const ONE_CELL_EACH = /^[\x20-\x7e\xa0-\u02ff]*$/;

// The index of the character boundary nearest to a visual column of an unwrapped row. A
// character that draws nothing belongs with the one before it, so a click never lands between them.
export function colToIndex(text, vcol) {
  const n = Math.min(text.length, RENDER_CAP);
  let v = 0;
  for (let i = 0; i < n; i++) {
    const w = cellWidth(text, i, v);
    if (w > 0 && vcol < v + w / 2) return i;
    v += w;
  }
  return n;
}

export function wrapRows(text, cols) {
  const shown = text.length > RENDER_CAP ? text.slice(0, RENDER_CAP) + truncationNote(text.length) : text;
  const width = Math.max(1, Math.floor(cols) || 1);
  if (ONE_CELL_EACH.test(shown)) return Math.max(1, Math.ceil(shown.length / width));
  let rows = 1;
  walkRows(shown, width, shown.length, () => {
    rows++;
    return false;
  });
  return rows;
}

// The character at a visual column of one wrapped row; a column past the row's end gives the
// index that starts the next row.
export function wrapIndexAt(text, cols, row, vcol) {
  const n = Math.min(text.length, RENDER_CAP);
  const width = Math.max(1, Math.floor(cols) || 1);
  let r = 0;
  let found = -1;
  walkRows(text, width, n, (i) => {
    if (r === row) found = i;
    r++;
    return found >= 0;
  }, (i, v, w) => {
    if (r === row && w > 0 && vcol < v + w / 2) found = i;
    return found >= 0;
  });
  return found >= 0 ? found : n;
}

// Walks the first n characters in rows of `cols` cells; each row starts its own tab stops.
// onBreak(i) is called before character i starts a new row, onCell(i, v, w) for each character;
// either ends the walk by returning true.
function walkRows(text, cols, n, onBreak, onCell) {
  let v = 0;
  for (let i = 0; i < n; i++) {
    let w = cellWidth(text, i, v);
    if (v + w > cols && v > 0) {
      if (onBreak(i)) return;
      v = 0;
      w = cellWidth(text, i, 0);
    }
    if (onCell && onCell(i, v, w)) return;
    v += w;
  }
}
