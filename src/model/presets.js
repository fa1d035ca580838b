// What the page does with its knowledge of log formats before the user tells it anything: line
// prefixes added by `oc logs --prefix` and `--timestamps`, level and time recognition, the JSON
// one-line rendering and the built-in rule, preset, colour and path tables. The formats themselves,
// their words, member names and id prefixes are rows in formats.js.
// Pure functions and constants only; no DOM, so node's test runner loads it as the page does.

import {
  LV, LV_NAMES, WORD_LV, WORD_RE, MSGID_RE, MSGID_LV, JSON_LV_RE, JSON_TS_RE, JF, WAS_TYPE_LV, COLOURED_ID_PREFIXES,
  POD_FORMS, formatNamed,
} from './formats.js';
import { STATEMENT_PATTERN } from './statementmatcher.js';
import { DEFAULT_CONT_RE, isSpaceCode, leadingWordLevelIn, mayContinueByDefaultIn, prefixLengthIn } from './lineheads.js';

export { LV, LV_NAMES, WORD_LV, WORD_RE, MSGID_RE, JSON_LV_RE, JSON_TS_RE, JF, DEFAULT_CONT_RE };

// A time prefix as `--timestamps` writes it: "T", seconds and a zone are always there.
const TIME_PREFIX = String.raw`\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})\s`;
export const PREFIX_RE = new RegExp(`^(?:${POD_FORMS})?(?:${TIME_PREFIX})?`);
export const POD_PREFIX_RE = formatNamed('pod log with time prefix').head;
export const WAS_RE = formatNamed('WebSphere traditional').head;
export const WAS_TS_RE = formatNamed('WebSphere traditional').time;
export const ISO_TS_RE = formatNamed('ISO-8601 time').time;
export const MAXIMO_TS_RE = formatNamed('Maximo').time;

export const MONTHS = Object.freeze({
  jan: 1, feb: 2, mar: 3, apr: 4, may: 5, jun: 6, jul: 7, aug: 8, sep: 9, oct: 10, nov: 11, dec: 12,
});

// Zone names WebSphere writes, in minutes east of UTC. Any other name means local time.
export const ZONES = Object.freeze({
  GMT: 0, UTC: 0, UT: 0, Z: 0, WET: 0,
  BST: 60, WEST: 60, CET: 60, CEST: 120, EET: 120, EEST: 180,
  EST: -300, EDT: -240, CST: -360, CDT: -300, MST: -420, MDT: -360, PST: -480, PDT: -420,
});

// A time that starts at this index or later belongs to the message, not to the line.
export const TS_HEAD = 40;

const LEVEL_HEAD = 300;
const WORD_HEAD = 200;
const TS_SCAN = 80;

// These run for every line a tab takes in. Global copies answer through `lastIndex` where the match
// ends, so that a test allocates no match; a look at the first character skips what cannot match.
const globalCopy = (re) => new RegExp(re.source, re.flags + 'g');
const WAS_G = globalCopy(WAS_RE);
const WORD_G = globalCopy(WORD_RE);
const MSGID_G = globalCopy(MSGID_RE);
const OPEN_BRACKET = 0x5b;
const OPEN_BRACE = 0x7b;

// The length of the line's pod and time prefix, 0 for none.
export function prefixLength(text) {
  return prefixLengthIn(text, 0, text.length);
}

export function stripPrefix(text) {
  if (typeof text !== 'string') return '';
  const n = prefixLength(text);
  return n === 0 ? text : text.slice(n);
}

export function detectLevel(text) {
  if (typeof text !== 'string') return LV.NONE;
  return levelOfStripped(stripPrefix(text));
}

// What a line's level is read from, tried in this order; each reader gives −1 to leave it to the
// next. A WebSphere header and a JSON level member are only looked for where the text begins as
// they do.
const LEVEL_READERS = [wasHeaderLevel, jsonMemberLevel, leadingWordLevel, levelWordLevel, messageIdLevel];

// detectLevel of a text whose prefix is stripped already (the log store strips it once per line).
export function levelOfStripped(t) {
  for (const read of LEVEL_READERS) {
    const lv = read(t);
    if (lv >= 0) return lv;
  }
  return LV.NONE;
}

// The event type is the character before the blank that ends the header.
function wasHeaderLevel(t) {
  if (t.charCodeAt(0) !== OPEN_BRACKET) return -1;
  const end = endWithin(WAS_G, t, LEVEL_HEAD);
  return (end < 0 ? undefined : WAS_TYPE_LV[t[end - 2]]) ?? -1;
}

// A level member's letters decide, even when they are no level word.
function jsonMemberLevel(t) {
  if (t.charCodeAt(0) !== OPEN_BRACE) return -1;
  const js = JSON_LV_RE.exec(t);
  return js ? WORD_LV[js[1].toUpperCase()] ?? LV.NONE : -1;
}

function levelWordLevel(t) {
  const word = endWithin(WORD_G, t, WORD_HEAD);
  return word >= 0 ? WORD_LV[t.slice(wordStart(t, word), word)] : -1;
}

function messageIdLevel(t) {
  const id = endWithin(MSGID_G, t, LEVEL_HEAD);
  return id >= 0 ? MSGID_LV[t[id - 1]] : -1;
}

// Where the leftmost match of a global pattern ends when it lies wholly inside the first `limit`
// characters, else −1. One character more is kept, so that a look-ahead or \b at the limit sees
// what really follows there.
function endWithin(re, t, limit) {
  re.lastIndex = 0;
  if (!re.test(t.length > limit ? t.slice(0, limit + 1) : t)) return -1;
  return re.lastIndex <= limit ? re.lastIndex : -1;
}

// A level word ends where WORD_RE's match ends; it is the run of capitals before that point.
function wordStart(t, end) {
  let i = end;
  while (i > 0 && t.charCodeAt(i - 1) >= 0x41 && t.charCodeAt(i - 1) <= 0x5a) i--;
  return i;
}

// A pattern's source for a line of a joined text, tried from `lastIndex` on a line that holds no
// line feed of its own: white space that is no line feed stands for \s, the line's end for $, and
// a negated class leaves out the line feed, so that no match reaches into the next line.
function lineBound(source) {
  let out = '';
  let inClass = false;
  for (let i = 0; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') {
      const e = source[i + 1];
      i++;
      if (e === 's') out += inClass ? '\\t\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff' : '[^\\S\\n]';
      else out += c + e;
    } else if (c === '[' && !inClass) {
      inClass = true;
      out += source[i + 1] === '^' ? (i++, '[^\\n') : c;
    } else if (c === ']' && inClass) {
      inClass = false;
      out += c;
    } else {
      out += !inClass && c === '$' ? '(?![^\\n])' : c;
    }
  }
  return out;
}

// The level patterns for a line of a joined text. A searched pattern gets a lazy run of the
// line's characters in front, which tries the starts in the order a search does; WORD_RE's start
// of the text is where the run is empty.
const WORD_FRONT = String.raw`(?:^|[\s\[(|:<])`;
const WAS_IN_LINE = new RegExp(lineBound(WAS_RE.source.slice(1)), 'y');
const JSON_LV_IN_LINE = new RegExp('[^\\n]*?' + lineBound(JSON_LV_RE.source), 'iy');
const WORD_IN_LINE = new RegExp(`(?:|[^\\n]*?${lineBound(WORD_FRONT.slice(5, -1))})${lineBound(WORD_RE.source.slice(WORD_FRONT.length))}`, 'y');
const MSGID_IN_LINE = new RegExp('[^\\n]*?' + lineBound(MSGID_RE.source), 'y');
if (!WAS_RE.source.startsWith('^') || !WORD_RE.source.startsWith(WORD_FRONT)) throw new Error('level patterns changed shape');

// Where a match of a line-bound pattern from `at` ends, or −1.
function endFrom(re, t, at) {
  re.lastIndex = at;
  return re.test(t) ? re.lastIndex : -1;
}

// levelOfStripped of [at, to) of a joined text, read in place. A reader with a head that the
// line is longer than reads the line cut out, as a string.
export function levelOfStrippedIn(t, at, to) {
  const c = t.charCodeAt(at);
  let lv = -1;
  if (c === OPEN_BRACKET) lv = to - at > LEVEL_HEAD + 1 ? wasHeaderLevel(t.slice(at, to)) : wasTypeIn(t, at);
  else if (c === OPEN_BRACE) lv = jsonMemberLevelIn(t, at);
  else lv = leadingWordLevelIn(t, at, to);
  if (lv >= 0) return lv;
  if (to - at > WORD_HEAD + 1) {
    const body = t.slice(at, to);
    lv = levelWordLevel(body);
    return lv >= 0 ? lv : Math.max(messageIdLevel(body), LV.NONE);
  }
  const word = endFrom(WORD_IN_LINE, t, at);
  if (word >= 0 && word - at <= WORD_HEAD) return leadingWordLevelIn(t, wordStart(t, word), word);
  const id = endFrom(MSGID_IN_LINE, t, at);
  return id >= 0 ? MSGID_LV[t[id - 1]] : LV.NONE;
}

function wasTypeIn(t, at) {
  const end = endFrom(WAS_IN_LINE, t, at);
  return (end < 0 || end - at > LEVEL_HEAD ? undefined : WAS_TYPE_LV[t[end - 2]]) ?? -1;
}

function jsonMemberLevelIn(t, at) {
  const end = endFrom(JSON_LV_IN_LINE, t, at);
  return end < 0 ? -1 : letterWordLevel(t, end - 1);
}

// The level of the run of letters that ends at `end`, read as upper case, or LV.NONE.
function letterWordLevel(t, end) {
  let start = end;
  while (start > 0 && isLetterCode(t.charCodeAt(start - 1))) start--;
  for (const word of LEVEL_WORD_LIST) {
    if (word.length !== end - start) continue;
    let k = 0;
    while (k < word.length && (t.charCodeAt(start + k) & ~0x20) === word.charCodeAt(k)) k++;
    if (k === word.length) return WORD_LV[word];
  }
  return LV.NONE;
}

const LEVEL_WORD_LIST = Object.keys(WORD_LV);
const isLetterCode = (c) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);

// A level word at the very start of the text.
function leadingWordLevel(t) {
  return leadingWordLevelIn(t, 0, t.length);
}

export function mayContinueByDefault(body) {
  return mayContinueByDefaultIn(body, 0, body.length);
}

// Where a line's time is read from, tried in this order; each reader gives undefined to leave it
// to the next. The first three look only where the text begins as their format does.
const TIME_READERS = [wasTimeAtStart, jsonTime, isoTimeAtStart, timeInHead];

export function parseTimestamp(text) {
  if (typeof text !== 'string' || text === '') return null;
  const t = text.charCodeAt(0) === OPEN_BRACKET ? afterPod(text) : text;
  for (const read of TIME_READERS) {
    const time = read(t);
    if (time !== undefined) return time;
  }
  return null;
}

function wasTimeAtStart(t) {
  return t.charCodeAt(0) === OPEN_BRACKET ? wasAtStart(t) : undefined;
}

// A JSON record's time is its time member's or none: the head of a record is never scanned.
function jsonTime(t) {
  return t.charCodeAt(0) === OPEN_BRACE ? jsonEpoch(t) : undefined;
}

// An ISO time at the start is the leftmost match and wins over any Maximo time.
function isoTimeAtStart(t) {
  return isDigitCode(t.charCodeAt(0)) ? isoAtStart(t) : undefined;
}

// The leftmost ISO or Maximo time that starts in the head.
function timeInHead(t) {
  const scan = t.length > TS_SCAN ? t.slice(0, TS_SCAN) : t;
  const iso = ISO_TS_RE.exec(scan);
  const max = MAXIMO_TS_RE.exec(scan);
  if (iso && iso.index < TS_HEAD && (!max || iso.index <= max.index)) return isoEpoch(iso);
  if (max && max.index < TS_HEAD) return maximoEpoch(max);
  return null;
}

const POD_PREFIX_G = globalCopy(POD_PREFIX_RE);

function afterPod(text) {
  POD_PREFIX_G.lastIndex = 0;
  return POD_PREFIX_G.test(text) ? text.slice(POD_PREFIX_G.lastIndex) : text;
}

// How many digits follow from i.
function digitRun(t, i) {
  let n = 0;
  while (isDigitCode(t.charCodeAt(i + n))) n++;
  return n;
}

// What a WAS_TS_RE match gives, read without the pattern; undefined when it does not match. Each
// number's digits must end where the next separator is expected (the pattern cannot backtrack
// into a shorter run there).
function wasAtStart(t) {
  const mo = digitRun(t, 1);
  if (mo < 1 || mo > 2 || t.charCodeAt(1 + mo) !== 0x2f) return undefined;
  let i = 2 + mo;
  const d = digitRun(t, i);
  if (d < 1 || d > 2 || t.charCodeAt(i + d) !== 0x2f) return undefined;
  const y = digitRun(t, i + d + 1);
  const yAt = i + d + 1;
  if (y !== 2 && y !== 4) return undefined;
  i = yAt + y;
  if (t.charCodeAt(i) === 0x2c) i++;
  if (t.charCodeAt(i) !== 0x20) return undefined;
  const h = digitRun(t, ++i);
  if (h < 1 || h > 2 || t.charCodeAt(i + h) !== 0x3a) return undefined;
  const hAt = i;
  i += h + 1;
  const mi = digitsAt(t, i, 2);
  const s = t.charCodeAt(i + 2) === 0x3a ? digitsAt(t, i + 3, 2) : -1;
  if (mi < 0 || s < 0) return undefined;
  i += 5;
  let ms = 0;
  const mark = t.charCodeAt(i);
  if (mark === 0x3a || mark === 0x2e || mark === 0x2c) {
    const n = digitRun(t, i + 1);
    if (n < 1 || n > 3) return undefined;
    ms = digitsAt(t, i + 1, n) * (n === 1 ? 100 : n === 2 ? 10 : 1);
    i += 1 + n;
  }
  let offset = null;
  if (t.charCodeAt(i) !== 0x5d) {
    let z = i;
    while (isSpaceCode(t.charCodeAt(z))) z++;
    let n = 0;
    while (n < 6 && t.charCodeAt(z + n) >= 0x41 && t.charCodeAt(z + n) <= 0x5a) n++;
    if (n < 1 || n > 5 || t.charCodeAt(z + n) !== 0x5d) return undefined;
    offset = ZONE_BY_CODE.get(letterCode(t, z, n)) ?? null;
  }
  const year = digitsAt(t, yAt, y);
  return toEpoch(y === 2 ? 2000 + year : year, digitsAt(t, 1, mo), digitsAt(t, 2 + mo, d), digitsAt(t, hAt, h), mi, s, ms, offset);
}

// A run of one to five capitals as a number, so that a zone is looked up without cutting it out.
function letterCode(t, at, n) {
  let code = 0;
  for (let i = at; i < at + n; i++) code = code * 27 + t.charCodeAt(i) - 0x40;
  return code;
}

const ZONE_BY_CODE = new Map(Object.entries(ZONES).map(([name, minutes]) => [letterCode(name, 0, name.length), minutes]));

function jsonEpoch(t) {
  const js = JSON_TS_RE.exec(t);
  return js ? isoAtStart(js[1]) ?? null : null;
}

const isDigitCode = (c) => c >= 0x30 && c <= 0x39;

function digitsAt(t, i, n) {
  let v = 0;
  for (let k = i; k < i + n; k++) {
    const c = t.charCodeAt(k);
    if (!isDigitCode(c)) return -1;
    v = v * 10 + c - 0x30;
  }
  return v;
}

// What isoEpoch gives for an ISO_TS_RE match at index 0, read without the pattern (every entry's
// time is parsed once a time filter or the span asks); undefined when there is no match at 0.
function isoAtStart(t) {
  const y = digitsAt(t, 0, 4);
  const mo = y < 0 || t.charCodeAt(4) !== 0x2d ? -1 : digitsAt(t, 5, 2);
  const d = mo < 0 || t.charCodeAt(7) !== 0x2d ? -1 : digitsAt(t, 8, 2);
  const sep = t.charCodeAt(10);
  const h = d < 0 || (sep !== 0x54 && sep !== 0x20) ? -1 : digitsAt(t, 11, 2);
  const mi = h < 0 || t.charCodeAt(13) !== 0x3a ? -1 : digitsAt(t, 14, 2);
  if (mi < 0) return undefined;
  let j = 16;
  let sec = 0;
  let ms = 0;
  const s = t.charCodeAt(j) === 0x3a ? digitsAt(t, j + 1, 2) : -1;
  if (s >= 0) {
    sec = s;
    j += 3;
    const mark = t.charCodeAt(j);
    if ((mark === 0x2e || mark === 0x2c) && isDigitCode(t.charCodeAt(j + 1))) {
      // Up to nine digits; the first three, padded on the right, are the milliseconds.
      let k = 0;
      for (; k < 9 && isDigitCode(t.charCodeAt(j + 1 + k)); k++) if (k < 3) ms = ms * 10 + t.charCodeAt(j + 1 + k) - 0x30;
      for (let pad = k; pad < 3; pad++) ms *= 10;
      j += 1 + k;
    }
  }
  return toEpoch(y, mo, d, h, mi, sec, ms, zoneAt(t, isSpaceCode(t.charCodeAt(j)) ? j + 1 : j));
}

// The minutes east of UTC of a zone at i ("Z" or an offset, not followed by a digit or a colon),
// or null for none.
function zoneAt(t, i) {
  const c = t.charCodeAt(i);
  let end = -1;
  let offset = 0;
  if (c === 0x5a) {
    end = i + 1;
  } else if (c === 0x2b || c === 0x2d) {
    const hh = digitsAt(t, i + 1, 2);
    const colon = t.charCodeAt(i + 3) === 0x3a ? 1 : 0;
    const mm = hh < 0 ? -1 : digitsAt(t, i + 3 + colon, 2);
    if (mm >= 0) {
      end = i + 5 + colon;
      offset = (c === 0x2d ? -1 : 1) * (hh * 60 + mm);
    }
  }
  if (end < 0) return null;
  const next = t.charCodeAt(end);
  return isDigitCode(next) || next === 0x3a ? null : offset;
}

function maximoEpoch(m) {
  return toEpoch(Number(m[3]), MONTHS[m[2].toLowerCase()], Number(m[1]), Number(m[4]), Number(m[5]),
    Number(m[6]), fractionMs(m[7]), null);
}

function isoEpoch(m) {
  return toEpoch(Number(m[1]), Number(m[2]), Number(m[3]), Number(m[4]), Number(m[5]),
    m[6] === undefined ? 0 : Number(m[6]), fractionMs(m[7]), zoneOffset(m[8]));
}

// Minutes east of UTC, or null for local time.
function zoneOffset(zone) {
  if (zone === undefined) return null;
  if (zone === 'Z') return 0;
  const sign = zone[0] === '-' ? -1 : 1;
  const digits = zone.slice(1).replace(':', '');
  return sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4)));
}

// First three digits, padded on the right; further digits are dropped, never rounded.
function fractionMs(frac) {
  return frac === undefined ? 0 : Number((frac + '00').slice(0, 3));
}

// Out-of-range fields give null; a day past its month's end and a leap second carry over as the
// engine's Date does (31 February is 3 March).
function toEpoch(y, mo, d, h, mi, s, ms, offset) {
  if (!(mo >= 1 && mo <= 12) || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return null;
  if (offset === null) return new Date(y, mo - 1, d, h, mi, s, ms).getTime();
  return utcDay(y, mo, d) + ((h * 60 + mi) * 60 + s) * 1000 + ms - offset * 60000;
}

// Date.UTC of a day's midnight, for the day asked last: a log's entries come day by day, and a
// UTC time is its day's midnight plus the time of day (Date.UTC itself adds no more than that).
let lastDayKey = -1;
let lastDayMs = 0;
function utcDay(y, mo, d) {
  const key = (y * 16 + mo) * 32 + d;
  if (key !== lastDayKey) {
    lastDayMs = Date.UTC(y, mo - 1, d);
    lastDayKey = key;
  }
  return lastDayMs;
}

export function formatJson(text) {
  if (typeof text !== 'string') return null;
  const body = stripPrefix(text);
  if (!body.startsWith('{') || !body.endsWith('}')) return null;
  let rec;
  try {
    rec = JSON.parse(body);
  } catch {
    return null;
  }
  if (rec === null || typeof rec !== 'object' || Array.isArray(rec)) return null;
  // A value nested too deeply for the engine to write out shows the line as it came.
  try {
    return renderRecord(text, body, rec);
  } catch {
    return null;
  }
}

function renderRecord(text, body, rec) {
  const message = firstPresent(rec, JF.message);
  if (message === undefined) return null;
  const msgText = valueText(message);
  const parts = [];
  const time = firstPresent(rec, JF.time);
  if (time !== undefined) parts.push(valueText(time));
  const level = firstPresent(rec, JF.level);
  if (level !== undefined) parts.push(valueText(level).toUpperCase());
  const thread = firstPresent(rec, JF.thread);
  if (thread !== undefined) parts.push('[' + valueText(thread) + ']');
  const logger = firstPresent(rec, JF.logger);
  if (logger !== undefined) parts.push(valueText(logger) + ':');
  const msgId = firstPresent(rec, JF.msgId);
  if (msgId !== undefined && !msgText.startsWith(valueText(msgId))) parts.push(valueText(msgId));
  parts.push(msgText);
  return text.slice(0, text.length - body.length) + parts.map(oneLine).join(' ');
}

function firstPresent(rec, keys) {
  for (const k of keys) {
    if (!Object.hasOwn(rec, k)) continue;
    const v = rec[k];
    if (v !== null && v !== '') return v;
  }
  return undefined;
}

// Objects and arrays in their JSON form: the engine's own conversion would show "[object Object]".
function valueText(v) {
  return v !== null && typeof v === 'object' ? JSON.stringify(v) : String(v);
}

// A display text is one row: every line break (a line feed, a carriage return, or the two
// together) becomes " ⏎ "; a carriage return left in would break the row in the view.
function oneLine(s) {
  return s.includes('\n') || s.includes('\r') ? s.replace(/\r\n?|\n/g, ' \u23CE ') : s;
}

const ID_PREFIXES = COLOURED_ID_PREFIXES;

const DEFAULT_RULES = [
  { name: 'Caused by', pattern: String.raw`^\s*Caused by:.*`, fg: '#ff6b6b', bold: true },
  { name: 'Stack frame (dim line)', pattern: String.raw`^\s+at\s+[\w$.<>]+\(`, scope: 'line', fg: '#7d8590' },
  { name: 'Maximo / WAS error IDs', pattern: String.raw`\b(?:${ID_PREFIXES})\d{4,5}E\b`, caseSensitive: true, fg: '#ffffff', bg: '#b42318', bold: true },
  { name: 'Maximo / WAS warning IDs', pattern: String.raw`\b(?:${ID_PREFIXES})\d{4,5}W\b`, caseSensitive: true, fg: '#1b1b1b', bg: '#e8a317', bold: true },
  { name: 'Maximo / WAS info IDs', pattern: String.raw`\b(?:${ID_PREFIXES})\d{4,5}[IA]\b`, caseSensitive: true, fg: '#4fc1ff' },
  // The lookbehind skips a start inside a dotted name whose earlier part already began a try:
  // that try found the same class name or nothing, and trying again would cost a pass over the
  // rest of the name at every dot.
  { name: 'Exception class', pattern: String.raw`\b(?=[a-z])(?<!(?<![\w$])[a-z][\w$]*[.$])(?:[a-z][\w$]*\.)+[A-Z][\w$]*(?:Exception|Error|Throwable)\b`, caseSensitive: true, fg: '#ff7eb6', bold: true },
  { name: 'Level ERROR', pattern: String.raw`\b(?:ERROR|FATAL|SEVERE)\b`, caseSensitive: true, fg: '#ff6b6b', bold: true },
  { name: 'Level WARN', pattern: String.raw`\b(?:WARN|WARNING)\b`, caseSensitive: true, fg: '#f2c94c', bold: true },
  { name: 'Level INFO', pattern: String.raw`\bINFO\b`, caseSensitive: true, fg: '#6fcf97' },
  { name: 'Level DEBUG/TRACE', pattern: String.raw`\b(?:DEBUG|TRACE|FINE|FINER|FINEST)\b`, caseSensitive: true, fg: '#9b8afb' },
  { name: 'SQL duration (Maximo)', pattern: String.raw`\(\d+ ms\)`, fg: '#ffa657', bold: true },
  { name: 'SQL statement', pattern: STATEMENT_PATTERN, fg: '#d2a8ff' },
  { name: 'Correlation ID (CID)', pattern: String.raw`\bCID-[\w-]+`, caseSensitive: true, fg: '#c297ff' },
  // The bracketed alternative also takes a short pod prefix for a time; the rules are the user's to edit.
  { name: 'Leading timestamp', pattern: String.raw`(?<=^(?:\[pod\/[^\]]+\]\s)?)(?:\[[^\]]{6,40}\]|\d{4}-\d{2}-\d{2}[T ][\d:.,]+(?:Z|[+-]\d{2}:?\d{2})?|\d{1,2} \w{3} \d{4} [\d:]+)`, fg: '#79c0ff' },
  { name: 'Pod prefix', pattern: String.raw`^\[pod\/[^\]]+\]`, caseSensitive: true, fg: '#56d4dd', italic: true },
  { name: 'UUID', pattern: String.raw`\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\b`, fg: '#a5d6ff' },
  { name: 'IP address', pattern: String.raw`\b(?:\d{1,3}\.){3}\d{1,3}(?::\d+)?\b`, fg: '#39c5bb' },
  { name: 'URL', pattern: String.raw`\bhttps?:\/\/[^\s"'<>]+`, fg: '#58a6ff' },
  { name: 'HTTP 5xx', pattern: String.raw`\b(?:HTTP\/\d\.\d"?\s|status[=: ]+)5\d\d\b`, fg: '#ff6b6b', bold: true },
];

// Built-in patterns replaced by a faster form that matches the same text: a rule saved with the
// old text is read with the new one.
export const REPLACED_PATTERNS = new Map([
  [String.raw`\b(?:[a-z][\w$]*\.)+[A-Z][\w$]*(?:Exception|Error|Throwable)\b`, DEFAULT_RULES.find((r) => r.name === 'Exception class').pattern],
]);

export function defaultRules() {
  let n = 0;
  return DEFAULT_RULES.map((r) => ({
    id: 'r' + ++n,
    name: r.name,
    pattern: r.pattern,
    regex: true,
    caseSensitive: r.caseSensitive === true,
    scope: r.scope ?? 'match',
    fg: r.fg ?? '',
    bg: r.bg ?? '',
    bold: r.bold === true,
    italic: r.italic === true,
    enabled: true,
  }));
}

const FILTER_PRESETS = [
  { name: 'Errors only (with stack traces)', levels: [LV.ERROR] },
  { name: 'Errors & warnings', levels: [LV.WARN, LV.ERROR] },
  { name: 'Maximo BMXAA messages', includes: [{ pattern: String.raw`BMXAA\d{4}[EWI]`, regex: true, caseSensitive: true }] },
  { name: 'Exceptions (+3 lines context)', includes: [{ pattern: String.raw`(?:Exception|Error)\b`, regex: true, caseSensitive: true }], context: 3 },
  { name: 'SQL statements', includes: [{ pattern: String.raw`\b(?:select|insert into|update|delete from)\b.*\b(?:from|values|set|where)\b`, regex: true }] },
  { name: 'Slow SQL (≥ 1000 ms)', includes: [{ pattern: String.raw`\(\d{4,} ms\)`, regex: true }] },
  { name: 'Crontasks', includes: [{ pattern: 'crontask', regex: false }] },
  { name: 'Integration (MIF / JMS)', includes: [{ pattern: String.raw`\b(?:MIF|JMS|meaweb|oslc|InboundQueue|cqin|sqin|cqout|sqout|publishchannel|invocationchannel)`, regex: true }] },
  { name: 'Hide health checks / probes', excludes: [{ pattern: String.raw`/(?:health|ping|ready|live|metrics)\b|readiness|liveness`, regex: true }] },
];

// A built-in preset's pattern, from the table above: case-insensitive unless the row says so, and
// no `enabled` (read as on), so a built-in preset never carries a switched-off pattern.
function builtinPresetPattern(p) {
  return { pattern: p.pattern, regex: p.regex, caseSensitive: p.caseSensitive === true };
}

export function builtinFilterPresets() {
  return FILTER_PRESETS.map((p) => ({
    name: p.name,
    builtin: true,
    levels: p.levels ? [...p.levels] : null,
    includes: (p.includes ?? []).map(builtinPresetPattern),
    excludes: (p.excludes ?? []).map(builtinPresetPattern),
    context: p.context ?? 0,
  }));
}

export const SOURCE_COLORS = Object.freeze([
  '#58a6ff', '#3fb950', '#d29922', '#f778ba', '#a371f7', '#39c5bb',
  '#ff7b72', '#e3b341', '#79c0ff', '#56d364', '#db61a2', '#8b949e',
]);

export const MAXIMO_PATH_HINTS = Object.freeze([
  '/opt/IBM/WebSphere/AppServer/profiles/ctgAppSrv01/logs/MXServer/SystemOut.log',
  '/opt/IBM/WebSphere/AppServer/profiles/ctgAppSrv01/logs/MXServer/SystemErr.log',
  '/opt/IBM/WebSphere/AppServer/profiles/ctgAppSrv01/logs/MXUIServer/SystemOut.log',
  '/opt/IBM/WebSphere/AppServer/profiles/ctgAppSrv01/logs/MXCronServer/SystemOut.log',
  '/opt/IBM/WebSphere/AppServer/profiles/ctgAppSrv01/logs/MXMIFServer/SystemOut.log',
  '/opt/IBM/WebSphere/AppServer/profiles/ctgDmgr01/logs/dmgr/SystemOut.log',
  '/opt/ibm/wlp/usr/servers/defaultServer/logs/messages.log',
  '/opt/ibm/wlp/output/defaultServer/logs/messages.log',
  '/var/log/messages',
]);
