// The one pattern compiler behind filters, search and highlighting: a user's text or regular
// expression becomes a test and a global matcher; a tab's filter becomes one entry test; a list of
// highlight rules becomes the styles the renderer paints with. Nothing here throws on malformed
// input, and nothing touches the DOM. Every regular expression runs under the pattern guard.

import { TRIPPED_MESSAGE, guardFor, isTripped, patternKey, riskyPatternReason } from './patternguard.js';
import { REPLACED_PATTERNS } from './presets.js';
import { linearStandIn } from './statementmatcher.js';

const REGEX_SYNTAX = /[.*+?^${}()|[\]\\]/g;

export function escapeRegex(text) {
  return String(text).replace(REGEX_SYNTAX, '\\$&');
}

// Unicode mode first; some expressions only the plain mode accepts (such as `[\w-\d]`). A regular
// expression whose shape can freeze the page, or one switched off for taking too long, gives an
// error like one that does not compile.
export function compilePattern(p) {
  if (!p || typeof p !== 'object' || typeof p.pattern !== 'string' || p.pattern === '') return null;
  const source = p.regex ? p.pattern : escapeRegex(p.pattern);
  const flags = p.caseSensitive ? 'g' : 'gi';
  let re;
  let error = null;
  try {
    re = new RegExp(source, flags + 'u');
  } catch (e) {
    error = e.message;
    try {
      re = new RegExp(source, flags);
    } catch {
      return refused(error);
    }
  }
  if (!p.regex) {
    const test = substringTest(p.pattern, p.caseSensitive);
    return { test, spanTest: spanTest(p.pattern, p.caseSensitive, test), re, error: null };
  }
  const key = patternKey(source, re.flags);
  if (isTripped(key)) return refused(TRIPPED_MESSAGE);
  const risk = riskyPatternReason(source, re.flags);
  if (risk) return refused(risk);
  const guard = guardFor(key, source);
  // Where a built-in pattern has a linear stand-in, the match walks use it; tests keep the expression.
  const walker = linearStandIn(source, re.flags) ?? re;
  guarded.set(walker, guard);
  // An expression runs on each line's own text: over a longer one it could match across an LF.
  return { test: regexTest(re, guard), spanTest: null, re: walker, error: null };
}

function refused(error) {
  return { test: () => false, spanTest: null, re: null, error };
}

// The guard of each compiled global expression, for the match walks.
const guarded = new WeakMap();

// A separate non-global copy, so no search position carries over between tests. An expression
// that throws while matching matches nothing; one the guard switched off matches nothing from then on.
// A case-insensitive expression in Unicode mode is several times slower to run than the same one
// without the u flag; where the two cannot differ on a line, the line is tested with the latter.
function regexTest(globalRe, guard) {
  const re = new RegExp(globalRe.source, globalRe.flags.replace('g', ''));
  // Runs for every entry a filter tests: no closure per call.
  const run = (r, text) => {
    if (guard.off()) return false;
    const started = guard.start();
    let hit = false;
    try {
      hit = r.test(text);
    } catch {
      // nothing matches
    }
    guard.stop(started);
    return hit;
  };
  const plain = plainFoldingTwin(re);
  if (plain === null) return (text) => run(re, text);
  return (text) => run(text.indexOf('\u017f') < 0 && text.indexOf('\u212a') < 0 ? plain : re, text);
}

const MODE_ESCAPES = new Set(['u', 'x', 'p', 'P', 'c', 'k', 'S', 'W', 'D', 'B']);

// The same case-insensitive Unicode expression without the u flag, when it is ASCII and reads
// only ASCII characters: no ".", negated class, \S, \W, \D or \B (which take a surrogate pair
// as one character in one mode and as two in the other, or test inside a pair), no lookaround
// or named group, and no \u, \x, \p, \c or \k escape. Folding then differs only where a line
// holds ſ or the Kelvin sign, which Unicode mode folds onto "s" and "k"; the caller looks for
// both. Null otherwise.
function plainFoldingTwin(re) {
  if (!re.unicode || !re.ignoreCase) return null;
  const src = re.source;
  for (let i = 0; i < src.length; i++) {
    const c = src[i];
    if (src.charCodeAt(i) > 0x7e) return null;
    if (c === '\\') {
      if (MODE_ESCAPES.has(src[++i])) return null;
    } else if (c === '.' || (c === '[' && src[i + 1] === '^') || (c === '(' && src[i + 1] === '?' && src[i + 2] !== ':')) {
      return null;
    }
  }
  try {
    return new RegExp(src, re.flags.replace('u', ''));
  } catch {
    return null;
  }
}

const NON_ASCII = /[^\x00-\x7f]/;

// Without case, both sides are compared lower-cased. Lower-casing copies every line, so where the
// pattern is ASCII the engine's case-insensitive search answers instead, an order of magnitude
// faster: an "i" expression without the u flag folds ASCII exactly as lower-casing does and never
// folds another character onto an ASCII one. Only two characters lower-case to an ASCII letter,
// İ (to "i" and a dot above) and the Kelvin sign (to "k"); a line with one of them that the
// search missed is lower-cased after all. Looking for them costs nothing in the common lines
// whose characters all lie below U+0100, which engines store as bytes.
function substringTest(pattern, caseSensitive) {
  if (caseSensitive) return (text) => text.includes(pattern);
  const lower = pattern.toLowerCase();
  const slow = (text) => text.toLowerCase().includes(lower);
  if (NON_ASCII.test(lower)) return slow;
  const folded = new RegExp(escapeRegex(lower), 'i');
  return (text) => folded.test(text) || ((text.indexOf('\u0130') >= 0 || text.indexOf('\u212a') >= 0) && slow(text));
}

// The same test of a line where it lies in a longer text, [start, end) of `text` (named by `key`,
// a whole number no other text is ever given), with no string cut for it: the pattern's next
// place in the text at or after the line's start says. A plain pattern without an LF can match
// only inside one line. Without case, only an ASCII pattern is
// searched for so (the engine's search then matches only as many ASCII characters as it has).
// Null where the pattern is tested line by line.
function spanTest(pattern, caseSensitive, lineTest) {
  if (pattern.indexOf('\n') >= 0) return null;
  if (caseSensitive) return nextPlaceTest((text, from) => text.indexOf(pattern, from), pattern.length, lineTest, false);
  const lower = pattern.toLowerCase();
  if (NON_ASCII.test(lower)) return null;
  const folded = new RegExp(escapeRegex(lower), 'gi');
  const find = (text, from) => {
    folded.lastIndex = from;
    return folded.test(text) ? folded.lastIndex - lower.length : -1;
  };
  return nextPlaceTest(find, lower.length, lineTest, true);
}

const PLACE_SLOTS = 2;

// What a search in one text (named by `key`) found: no place in [from, found); `found` is one,
// or −1 for none from `from` on.
function placeSlot() {
  return { key: -1, from: 0, found: -1, odd: false };
}

// The pattern is looked for again only when a line starts past what the last search in its text
// found, so lines tested in order search their text once. The last two texts searched are
// remembered, for an entry whose lines lie in two batches and the entries of other sources
// between them; a text is known by its key, a number, since comparing two long strings can cost
// as much as reading them. A line that starts before where the search began is tested alone (a
// search from there could run far past it), as is each line of a text holding one of the two
// characters that lower-case to an ASCII letter when the test is without case.
function nextPlaceTest(find, length, lineTest, folds) {
  const slots = Array.from({ length: PLACE_SLOTS }, placeSlot);
  let last = 0;
  const slotFor = (t, key) => {
    for (let i = 0; i < PLACE_SLOTS; i++) if (slots[i].key === key) return (last = i);
    last = (last + 1) % PLACE_SLOTS;
    const m = slots[last];
    m.key = key;
    m.from = t.length + 1;
    m.found = -1;
    m.odd = folds && (t.indexOf('\u0130') >= 0 || t.indexOf('\u212a') >= 0);
    return last;
  };
  return (t, key, start, end) => {
    const m = slots[last].key === key ? slots[last] : slots[slotFor(t, key)];
    if (m.from > t.length || (m.found >= 0 && start > m.found)) {
      if (m.odd) return lineTest(t.substring(start, end));
      m.from = start;
      m.found = find(t, start);
    } else if (start < m.from) {
      return lineTest(t.substring(start, end));
    }
    return m.found >= 0 && m.found + length <= end;
  };
}

// Calls fn(start, end) for each non-empty match, at most `limit` times. An empty match counts
// nothing and moves the search one character on (a whole surrogate pair in Unicode mode, where
// the engine would otherwise step back to the pair's start and find the same empty match again).
export function forEachMatch(re, text, fn, limit = 2000) {
  if (!re) return;
  const guard = guarded.get(re);
  if (guard) guard.run(() => walkMatches(re, text, fn, limit));
  else walkMatches(re, text, fn, limit);
}

function walkMatches(re, text, fn, limit) {
  const g = re.global ? re : new RegExp(re.source, re.flags + 'g');
  let count = 0;
  let pos = 0;
  try {
    while (count < limit && pos <= text.length) {
      g.lastIndex = pos;
      const m = g.exec(text);
      if (!m) break;
      const end = m.index + m[0].length;
      if (end > m.index && end > pos) {
        fn(m.index, end);
        count++;
        pos = end;
      } else {
        pos = nextPosition(text, Math.max(pos, m.index), g.unicode);
      }
    }
  } catch {
    // The engine ran out of stack on this expression: keep what was found.
  }
  g.lastIndex = 0;
}

function nextPosition(text, i, unicode) {
  if (!unicode) return i + 1;
  const c = text.charCodeAt(i);
  const d = text.charCodeAt(i + 1);
  return c >= 0xd800 && c <= 0xdbff && d >= 0xdc00 && d <= 0xdfff ? i + 2 : i + 1;
}

const LEVEL_COUNT = 6;
const MAX_CONTEXT = 1000;

export function compileFilter(f) {
  if (!f || typeof f !== 'object') return null;
  const errors = [];
  const includes = compileItems(f.includes, errors);
  const excludes = compileItems(f.excludes, errors);
  const levels = levelSet(f.levels);
  const time = f.time && typeof f.time === 'object' ? f.time : {};
  const from = Number.isFinite(time.from) ? time.from : null;
  const to = Number.isFinite(time.to) ? time.to : null;
  const timed = from !== null || to !== null;
  if (includes.count + excludes.count === 0 && !levels && !timed) return null;
  const all = f.includeMode === 'all';
  const inc = includes.tests;
  const exc = excludes.tests;
  const given = new GivenTexts();
  // Runs once per entry over the whole buffer on a rebuild: plain loops, nothing allocated.
  const matchLines = (lines, level, ts) => {
    if (timed && (ts == null || (from !== null && ts < from) || (to !== null && ts > to))) return false;
    if (levels && !levels[level]) return false;
    for (let i = 0; i < exc.length; i++) if (anyLine(exc[i], lines)) return false;
    if (inc.length === 0) return true;
    for (let i = 0; i < inc.length; i++) {
      const hit = anyLine(inc[i], lines);
      if (all && !hit) return false;
      if (!all && hit) return true;
    }
    return all;
  };
  return {
    context: Math.floor(clampContext(f.context)),
    errors,
    timed,
    // False when only the level and the time decide: the texts need not be handed over.
    readsTexts: inc.length + exc.length > 0,
    // An entry's lines as an array of their texts.
    match(texts, level, ts) {
      given.texts = texts;
      const hit = matchLines(given, level, ts);
      given.texts = NO_TEXTS;
      return hit;
    },
    // An entry's lines as a reader of `length` lines: `text(i)`, and `piece(i)`, a longer text the
    // line lies in at [`start(i)`, `end(i)`) or null, where a plain pattern tests it in place;
    // `pieceKey(i)` is a whole number that names that text, and no other is ever given.
    matchLines,
  };
}

const NO_TEXTS = Object.freeze([]);

class GivenTexts {
  constructor() {
    this.texts = NO_TEXTS;
  }

  get length() {
    return this.texts.length;
  }

  text(i) {
    return this.texts[i];
  }

  piece() {
    return null;
  }
}

function anyLine(item, lines) {
  const { test, spanTest } = item;
  for (let i = 0; i < lines.length; i++) {
    const piece = spanTest === null ? null : lines.piece(i);
    if (piece === null ? test(lines.text(i)) : spanTest(piece, lines.pieceKey(i), lines.start(i), lines.end(i))) return true;
  }
  return false;
}

// Every enabled item with a pattern counts, compiling or not; the ones that fail are reported and
// neither admit nor hide anything.
function compileItems(list, errors) {
  const tests = [];
  let count = 0;
  for (const item of Array.isArray(list) ? list : []) {
    if (!item || typeof item !== 'object' || item.enabled === false) continue;
    const cp = compilePattern(item);
    if (!cp) continue;
    count++;
    if (cp.error) errors.push(cp.error);
    else tests.push({ test: cp.test, spanTest: cp.spanTest });
  }
  return { tests, count };
}

// The distinct levels 0-5 of the list as flags, or null for no level test (no list, or all six).
function levelSet(levels) {
  if (!Array.isArray(levels)) return null;
  const flags = new Array(LEVEL_COUNT).fill(false);
  for (const lv of levels) if (Number.isInteger(lv) && lv >= 0 && lv < LEVEL_COUNT) flags[lv] = true;
  return flags.every(Boolean) ? null : flags;
}

// Entries shown around each match: 0 to 1000, anything that is no number 0.
export function clampContext(c) {
  if (typeof c !== 'number' || !Number.isFinite(c)) return 0;
  return Math.min(MAX_CONTEXT, Math.max(0, c));
}

const COLOR_RE = /^#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{3})$/;

// Only hexadecimal colours reach a style attribute, so a rule from a file cannot carry other CSS.
function safeColor(c) {
  return typeof c === 'string' && COLOR_RE.test(c) ? c : '';
}

// The CSS text of a rule's look. A match's background gets rounded corners; a whole row's does not.
export function ruleCss(rule, rounded) {
  let css = '';
  if (rule.fg) css += 'color:' + rule.fg + ';';
  if (rule.bg) css += 'background:' + rule.bg + ';' + (rounded ? 'border-radius:2px;' : '');
  if (rule.bold) css += 'font-weight:600;';
  if (rule.italic) css += 'font-style:italic;';
  return css;
}

export function compileRules(list) {
  const styles = [''];
  const lineRules = [];
  const matchRules = [];
  for (const r of Array.isArray(list) ? list : []) {
    if (!r || typeof r !== 'object' || r.enabled !== true) continue;
    const cp = compilePattern(r);
    if (!cp || cp.error) continue;
    const look = { fg: safeColor(r.fg), bg: safeColor(r.bg), bold: !!r.bold, italic: !!r.italic };
    if (r.scope === 'line') {
      lineRules.push({ test: cp.test, ...look });
    } else {
      styles.push(ruleCss(look, true));
      matchRules.push({ re: cp.re, style: styles.length - 1 });
    }
  }
  return { lineRules, matchRules, styles };
}

function newRuleId() {
  return 'r-' + Math.random().toString(36).slice(2, 10);
}

// An entry of a rules file is a rule when it is an object with a text name or pattern; its other
// keys may be missing.
function isRuleEntry(r) {
  return !!r && typeof r === 'object' && !Array.isArray(r) && (typeof r.pattern === 'string' || typeof r.name === 'string');
}

// The rules of an imported file, made safe to keep, and how many entries were left out; or an
// error when it is no list or holds no rule at all.
export function readRulesFile(data) {
  if (!Array.isArray(data)) return { error: 'This file is not a rules file: it holds no list of highlight rules.' };
  const kept = data.filter(isRuleEntry);
  if (kept.length === 0) return { error: 'This file holds no highlight rule: nothing was imported.' };
  return { rules: normalizeRules(kept), dropped: data.length - kept.length };
}

// Rules from settings or an imported file, made safe to keep and edit. Missing keys stay missing
// (the editor shows empty fields; an absent `enabled` means off).
export function normalizeRules(list) {
  const out = [];
  for (const r of Array.isArray(list) ? list : []) {
    if (!r || typeof r !== 'object' || Array.isArray(r)) continue;
    out.push({
      id: typeof r.id === 'string' && r.id !== '' ? r.id : newRuleId(),
      name: typeof r.name === 'string' ? r.name : '',
      pattern: typeof r.pattern === 'string' ? (r.regex === true && REPLACED_PATTERNS.get(r.pattern)) || r.pattern : '',
      regex: r.regex === true,
      caseSensitive: r.caseSensitive === true,
      scope: r.scope === 'line' ? 'line' : 'match',
      fg: safeColor(r.fg),
      bg: safeColor(r.bg),
      bold: r.bold === true,
      italic: r.italic === true,
      enabled: r.enabled === true,
    });
  }
  return out;
}
