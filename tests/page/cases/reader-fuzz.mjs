// A seeded generator of hostile inputs for the page's readers of outside text (time stamps,
// levels, JSON lines, patterns and filters, line rendering), and the property each must keep.
// The page suites run it with a fixed seed (readers-fuzz.test.mjs); scripts/fuzz runs it with a
// random one for a while: `node tests/page/cases/reader-fuzz.mjs <seconds> [seed]`, which prints
// "page readers: <runs> runs, <n> crashes (seed S)".

import * as presets from '../../../src/model/presets.js';
import * as rules from '../../../src/model/rules.js';
import { renderLine, RENDER_CAP } from '../../../src/view/linerender.js';

// Pattern lengths stay bounded: the engine's backtracking on long hostile expressions is not ours.
const MAX_PATTERN_PIECES = 6;
const MAX_TEXT_PIECES = 24;

const PIECES = [
  '2026-03-02T09:14:01.120Z', '2026-03-02 09:14', '+01:00', '-0530', 'Z', '[3/2/26 9:14:05:003 CET]', '[12/31/99 23:59:60:999]',
  '02 Mar 2026 09:14:07:120', '31 Feb 2024 25:61:61', '{"level":"WARN"', '"loglevel":"error"', '"message":', '"msg":"x\\ny"',
  '"@timestamp":"2026-03-02T09:14:08Z"', '"time":1709370000', '"thread":{"id":[1,2]}', '}', '{', ',', ':', '"',
  '[pod/api-1/c] ', '[ns/pod] ', 'ERROR', 'WARN', 'info', 'SEVERE', 'FINEST', 'ERR:', '<INFO>', 'BMXAA6713E', 'CWWKE0701E',
  ' 0000002a SystemOut     E ', ' ', '  ', '\t', '\\', '&', '<', '>', '&amp;', '&#8203;', '<mark>', '</span>', '<script>',
  '\u{1F600}', '\uD83D', '\uDE00', 'é', 'İ', 'ß', 'K', '\u212A', '\u2028', '\u00A0', '\r', '\x1b[31m', '\0',
  '(', ')', '[', ']', '*', '+', '?', '{2,}', '{', '|', '^', '$', '.', '\\d', '\\b', '\\w-\\d', '[\\w-\\d]', '(?<=a)', '(?=b)',
  '(?<n>x)', '\\k<n>', '\\u{1F600}', '\\p{L}', '\\1', '(?:', 'a', 'Z', '0', '9', '-', '.',
];
const COLORS = ['#fff', '#ff6b6b', 'red', '#12345', 'url(x)', '#000000;background:url(x)', '', null];

// mulberry32: small, fast and the same everywhere.
export function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const chance = (p) => next() < p;
  const text = (most = MAX_TEXT_PIECES) => {
    let s = '';
    for (let n = int(most + 1); n > 0; n--) s += chance(0.15) ? String.fromCharCode(int(0x10000)) : pick(PIECES);
    return s;
  };
  const line = () => {
    const s = text();
    return chance(0.02) ? s.repeat(Math.ceil((RENDER_CAP + 1) / Math.max(1, s.length))) : s;
  };
  const pattern = () => ({ pattern: text(MAX_PATTERN_PIECES), regex: chance(0.6), caseSensitive: chance(0.4) });
  return { int, pick, chance, text, line, pattern };
}

const TAGS = /<\/?(?:mark|span)\b[^>]*>/g;
const OUR_TAG = /^<(?:\/mark|\/span|mark|mark class="cur"|span class="tsel"|span class="trunc"|span class="cc"|span style="[^"<>]*")>$/;
// What a row shows for the characters that draw nothing or reorder the text: their escapes.
const CONTROLS = /[\x00-\x08\x0a-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const hex = (c, digits) => c.charCodeAt(0).toString(16).toUpperCase().padStart(digits, '0');
const visible = (s) => s.replace(CONTROLS, (c) => (c.charCodeAt(0) <= 0xff ? '\\x' + hex(c, 2) : '\\u' + hex(c, 4)));
const NOTE = /^ … \(\+\d+ chars, see details\)$/;

function unescapeHtml(html) {
  return html.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
}

function check(ok, what) {
  if (!ok) throw new Error(what);
}

function checkTimestamp(g) {
  const text = g.line();
  const ts = presets.parseTimestamp(text);
  check(ts === null || Number.isFinite(ts), 'parseTimestamp gives null or a finite time');
}

function checkLevel(g) {
  const text = g.line();
  const level = presets.detectLevel(text);
  check(Number.isInteger(level) && level >= 0 && level <= 5, 'detectLevel gives a level 0 to 5');
}

function checkJson(g) {
  const text = g.chance(0.5) ? '{' + g.text() + '}' : g.text();
  const shown = presets.formatJson(text);
  check(shown === null || typeof shown === 'string', 'formatJson gives null or a text');
  if (shown !== null && !text.includes('\n')) check(!shown.includes('\n'), 'formatJson keeps a line on one row');
}

function checkPattern(g) {
  const p = g.pattern();
  const text = g.line();
  const cp = rules.compilePattern(p);
  if (p.pattern === '') return check(cp === null, 'an empty pattern is no pattern');
  check(cp !== null && typeof cp.test === 'function', 'compilePattern compiles every non-empty pattern or says why');
  const hit = cp.test(text);
  check(typeof hit === 'boolean', 'a test answers true or false');
  if (!p.regex) {
    const plain = p.caseSensitive ? text.includes(p.pattern) : text.toLowerCase().includes(p.pattern.toLowerCase());
    check(hit === plain, 'a plain pattern finds exactly its text');
  }
  if (cp.re) rules.forEachMatch(cp.re, text, (s, e) => check(s >= 0 && e > s && e <= text.length, 'matches lie in the text'));
}

function checkFilter(g) {
  const items = () => Array.from({ length: g.int(3) }, () => ({ ...g.pattern(), enabled: g.chance(0.8) }));
  const f = {
    includes: items(), excludes: items(), includeMode: g.pick(['any', 'all', 'x']),
    levels: g.chance(0.5) ? Array.from({ length: g.int(7) }, () => g.int(8) - 1) : undefined,
    time: g.chance(0.3) ? { from: g.pick([0, 1e12, NaN, null]), to: g.pick([2e12, Infinity, undefined]) } : undefined,
    context: g.pick([0, 3, -1, 2.5, 1e9, NaN, '5']),
  };
  const texts = [g.line(), g.line()];
  const filter = rules.compileFilter(f);
  if (filter === null) return;
  check(Number.isInteger(filter.context) && filter.context >= 0 && filter.context <= 1000, 'context is 0 to 1000 lines');
  const shown = filter.match(texts, g.int(6), g.pick([null, 0, 1.5e12]));
  check(typeof shown === 'boolean', 'a filter answers true or false');
}

function randomRules(g) {
  const list = g.chance(0.3) ? presets.defaultRules() : [];
  for (let n = g.int(4); n > 0; n--) {
    list.push({ ...g.pattern(), enabled: g.chance(0.9), scope: g.pick(['match', 'line', 'x']), fg: g.pick(COLORS),
      bg: g.pick(COLORS), bold: g.chance(0.5), italic: g.chance(0.5) });
  }
  return list;
}

function checkRender(g) {
  const text = g.chance(0.02) ? g.pick([null, undefined, 42]) : g.line();
  const list = randomRules(g);
  const search = g.chance(0.5) ? { re: rules.compilePattern(g.pattern())?.re ?? null } : null;
  const full = typeof text === 'string' ? text : text == null ? '' : String(text);
  const position = () => g.int(full.length + 3) - 1;
  const cur = g.chance(0.3) ? { start: position(), end: position() } : null;
  const selR = g.chance(0.3) ? { start: position(), end: g.chance(0.3) ? Infinity : position() } : null;
  const { html } = renderLine(text, rules.compileRules(list), search, cur, selR);
  for (const tag of html.match(TAGS) ?? []) check(OUR_TAG.test(tag), 'only the renderer\'s own tags: ' + tag);
  const shown = html === '&#8203;' ? '' : unescapeHtml(html.replace(TAGS, ''));
  const cut = visible(full.slice(0, RENDER_CAP));
  const selected = selR && selR.end === Infinity ? ' ' : '';
  check(shown.startsWith(cut + selected), 'the row shows the line\'s text, unchanged but for the escapes of controls');
  const note = shown.slice(cut.length + selected.length);
  check(full.length > RENDER_CAP ? NOTE.test(note) : note === '', 'a long line ends with its truncation note');
}

export const READERS = { checkTimestamp, checkLevel, checkJson, checkPattern, checkFilter, checkRender };

// Runs every reader on the case made from (seed, index); the failure names both, so it can be made again.
export function runCase(seed, index) {
  for (const [name, reader] of Object.entries(READERS)) {
    const g = generator((seed ^ Math.imul(index + 1, 0x9e3779b1)) >>> 0);
    try {
      reader(g);
    } catch (e) {
      return { reader: name, seed, index, message: e.message };
    }
  }
  return null;
}

export function fuzzReaders({ seed, cases = Infinity, seconds = Infinity }) {
  const end = Date.now() + seconds * 1000;
  let runs = 0;
  const failures = [];
  while (runs < cases && Date.now() < end) {
    const failure = runCase(seed, runs);
    if (failure) failures.push(failure);
    runs++;
    if (failures.length >= 10) break;
  }
  return { runs, failures };
}

if (process.argv[1] && import.meta.url === new URL(process.argv[1], 'file://').href) {
  const seconds = Number(process.argv[2] ?? 30);
  const seed = process.argv[3] !== undefined ? Number(process.argv[3]) : Math.floor(Math.random() * 2 ** 32);
  const { runs, failures } = fuzzReaders({ seed, seconds });
  for (const f of failures) console.log(`${f.reader} broke at seed ${f.seed}, case ${f.index}: ${f.message}`);
  console.log(`page readers: ${runs * Object.keys(READERS).length} runs, ${failures.length} crashes (seed ${seed})`);
  process.exitCode = failures.length ? 1 : 0;
}
