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

function truncationNote(length) {
  return ' … (+' + (length - RENDER_CAP) + ' chars, see details)';
}

export function renderLine(text, rules, search, cur, selR) {
  const full = typeof text === 'string' ? text : text == null ? '' : String(text);
  const cut = full.length > RENDER_CAP ? full.slice(0, RENDER_CAP) : full;
  const style = lineStyle(full, rules);
  const paint = paintLine(cut, rules, search, cur);
  let html;
  if (!paint && !selR) {
    html = escapeHtml(cut);
  } else {
    const selStart = selR ? clamp(selR.start, cut.length) : 0;
    const selEnd = selR ? clamp(selR.end, cut.length) : 0;
    html = writeRuns(cut, paint, rules ? rules.styles : [''], selStart, selEnd);
    if (selR && selR.end === Infinity) html += '<span class="tsel"> </span>';
  }
  if (full.length > RENDER_CAP) html += '<span class="trunc">' + escapeHtml(truncationNote(full.length)) + '</span>';
  return { html: html === '' ? '&#8203;' : html, style };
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

function writeRuns(cut, paint, styles, selStart, selEnd) {
  const valueAt = (i) => (paint ? paint[i] : 0);
  const selectedAt = (i) => i >= selStart && i < selEnd;
  let html = '';
  let runStart = 0;
  for (let i = 1; i <= cut.length; i++) {
    if (i < cut.length && valueAt(i) === valueAt(runStart) && selectedAt(i) === selectedAt(runStart)) continue;
    html += writeRun(cut.slice(runStart, i), valueAt(runStart), styles, selectedAt(runStart));
    runStart = i;
  }
  return html;
}

function writeRun(text, value, styles, selected) {
  let html = escapeHtml(text);
  if (value === PAINT_SEARCH) html = '<mark>' + html + '</mark>';
  else if (value === PAINT_CURRENT) html = '<mark class="cur">' + html + '</mark>';
  else if (value !== 0) html = '<span style="' + escapeHtml(styles[value] ?? '') + '">' + html + '</span>';
  return selected ? '<span class="tsel">' + html + '</span>' : html;
}

function cellWidth(code, v) {
  return code === TAB ? TAB_CELLS - (v % TAB_CELLS) : 1;
}

// The index of the character boundary nearest to a visual column of an unwrapped row.
export function colToIndex(text, vcol) {
  const n = Math.min(text.length, RENDER_CAP);
  let v = 0;
  for (let i = 0; i < n; i++) {
    const w = cellWidth(text.charCodeAt(i), v);
    if (vcol < v + w / 2) return i;
    v += w;
  }
  return n;
}

export function wrapRows(text, cols) {
  const shown = text.length > RENDER_CAP ? text.slice(0, RENDER_CAP) + truncationNote(text.length) : text;
  const width = Math.max(1, Math.floor(cols) || 1);
  if (!shown.includes('\t')) return Math.max(1, Math.ceil(shown.length / width));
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
    if (r === row && vcol < v + w / 2) found = i;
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
    const code = text.charCodeAt(i);
    let w = cellWidth(code, v);
    if (v + w > cols && v > 0) {
      if (onBreak(i)) return;
      v = 0;
      w = cellWidth(code, 0);
    }
    if (onCell && onCell(i, v, w)) return;
    v += w;
  }
}
