// Texts made from lines for the line actions: the generalised exclude pattern, the quick highlight
// rule, the matches of one line, the copied and exported texts and the export's file name.
// No DOM, so node tests it.
import { stripPrefix } from './presets.js';
import { escapeRegex, forEachMatch } from './rules.js';

const WAS_HEADER_RE = /^\[[^\]]+\]\s+[0-9a-f]{8}\s+\S+\s+\S\s+/;
const MAXIMO_STAMP_RE = /^\d{1,2} \w{3} \d{4} [\d:]+ /;
const LIKE_HEAD = 120;
// Three or more digit tokens in a row, each with one optional separator that is no escape.
const TOKEN_RUN_RE = /(?:\\d\+[^\w\\]?){3,}/g;
const MAX_LINE_MATCHES = 1000;
const SHORT_LEN = 30;

// The pattern "Exclude lines like this…" proposes for a line's display text.
export function excludeLikePattern(text) {
  let t = stripPrefix(String(text ?? ''));
  t = t.replace(WAS_HEADER_RE, '').replace(MAXIMO_STAMP_RE, '').slice(0, LIKE_HEAD);
  return escapeRegex(t).replace(/\d+/g, '\\d+').replace(TOKEN_RUN_RE, '.*?');
}

// Text colour on background colour, taken in turn by the quick highlight rules.
export const QUICK_COLORS = Object.freeze([
  ['#000000', '#ffd33d'], ['#000000', '#7ee787'], ['#ffffff', '#8957e5'], ['#000000', '#79c0ff'],
  ['#000000', '#ffa657'], ['#ffffff', '#db61a2'], ['#000000', '#56d4dd'],
]);

// A quick highlight rule; its colours follow the number of "★" rules already in `rules`.
export function quickHighlightRule(pattern, regex, caseSensitive, rules, id) {
  const quick = (Array.isArray(rules) ? rules : []).filter((r) => typeof r?.name === 'string' && r.name.startsWith('★')).length;
  const [fg, bg] = QUICK_COLORS[quick % QUICK_COLORS.length];
  return {
    id, name: `★ ${pattern.slice(0, 40)}`, pattern, regex: !!regex, caseSensitive: !!caseSensitive,
    scope: 'match', fg, bg, bold: true, italic: false, enabled: true,
  };
}

// The [start, end) ranges of a search's matches in one line; a line without any gives [[0, 0]].
export function lineMatches(re, text) {
  const out = [];
  forEachMatch(re, text, (s, e) => out.push([s, e]), MAX_LINE_MATCHES);
  return out.length ? out : [[0, 0]];
}

// A selected piece as the menu labels show it.
export function shortPiece(sel) {
  return sel.length > SHORT_LEN ? `${sel.slice(0, SHORT_LEN)}…` : sel;
}

// The lines of `ids`, display texts (raw ones where asked and present), joined without a final LF.
export function joinedLines(store, ids, raw) {
  return ids.map((id) => (raw ? store.rawText(id) : store.text(id)) ?? '').join('\n');
}

// The export's text: raw texts else display texts, each with its source's label when the tab has
// more than one slot (removed ones count), with a final LF.
export function exportText(store, ids, specs) {
  const labelled = specs.length > 1;
  const prefix = (s) => {
    const label = specs[s]?.label;
    return `[${label === undefined || label === null || label === '' ? s + 1 : label}] `;
  };
  const parts = new Array(ids.length);
  for (let k = 0; k < ids.length; k++) {
    const text = store.rawText(ids[k]);
    parts[k] = text === undefined ? '' : labelled ? prefix(store.sourceOf(ids[k])) + text : text;
  }
  return parts.length ? `${parts.join('\n')}\n` : '';
}

// A title that already ends in ".log" (a tab named after its file) does not get it twice.
export function exportFileName(title, filteredView) {
  const safe = String(title ?? '').replace(/[^A-Za-z0-9_.-]+/g, '_');
  const base = safe.replace(/(.)\.log$/i, '$1') || 'log';
  return `${base}${filteredView ? '-filtered' : ''}.log`;
}
