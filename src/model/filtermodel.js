// The filter bar's and the search bar's plain data: the level set a button click gives, filter
// presets, time ranges and their labels, and the match count's text. No DOM, so node tests it.
import { newFilter, copyJson } from './tabmodel.js';
import { formatNumber } from './numbers.js';
import { clampContext } from './rules.js';

// The level buttons in their order on the bar: label, level, class letter.
export const LEVEL_BUTTONS = Object.freeze([
  { label: 'ERR', lv: 5, cls: 'e' },
  { label: 'WARN', lv: 4, cls: 'w' },
  { label: 'INFO', lv: 3, cls: 'i' },
  { label: 'DBG', lv: 2, cls: 'd' },
  { label: 'TRC', lv: 1, cls: 't' },
  { label: 'OTHER', lv: 0, cls: 'o' },
]);

const ALL_LEVELS = LEVEL_BUTTONS.map((b) => b.lv);
const MINUTE_MS = 60000;
const WHOLE_SECOND_MS = 999;

export function levelShown(levels, lv) {
  return !Array.isArray(levels) || levels.includes(lv);
}

// The levels after a click on one button: null when all six are shown. `solo` (Ctrl+click) shows
// only that level, or all six again when it was the only one.
export function clickLevel(levels, lv, solo) {
  const shown = new Set(Array.isArray(levels) ? levels : ALL_LEVELS);
  let next;
  if (solo) next = shown.size === 1 && shown.has(lv) ? new Set(ALL_LEVELS) : new Set([lv]);
  else {
    next = new Set(shown);
    if (next.has(lv)) next.delete(lv);
    else next.add(lv);
  }
  return ALL_LEVELS.every((l) => next.has(l)) ? null : ALL_LEVELS.filter((l) => next.has(l));
}

// ---------------------------------------------------------------- presets

// A pattern of a filter as the user saves it: any outside value is read as a boolean, and a
// pattern switched off in the filter stays off in the preset (unlike a built-in preset's).
function savedPresetPattern(p) {
  return { pattern: p.pattern, regex: p.regex === true, caseSensitive: p.caseSensitive === true, enabled: p.enabled !== false };
}

function presetPatterns(list) {
  return (Array.isArray(list) ? list : [])
    .filter((p) => p && typeof p === 'object' && typeof p.pattern === 'string' && p.pattern !== '')
    .map(savedPresetPattern);
}

// A filter as a saved preset; the time range is never part of one.
export function presetFromFilter(name, filter) {
  const f = filter && typeof filter === 'object' ? filter : {};
  const levels = Array.isArray(f.levels) && f.levels.length < ALL_LEVELS.length ? [...f.levels] : null;
  return {
    name,
    levels,
    includes: presetPatterns(f.includes),
    excludes: presetPatterns(f.excludes),
    includeMode: f.includeMode === 'all' ? 'all' : 'any',
    context: clampContext(f.context),
  };
}

// A tab's new filter from a preset (or from the advanced filter's answer), keeping its time range.
export function filterFromPreset(preset, time) {
  const p = preset && typeof preset === 'object' ? preset : {};
  return {
    ...newFilter(),
    levels: Array.isArray(p.levels) ? [...p.levels] : null,
    includes: Array.isArray(p.includes) ? copyJson(p.includes) : [],
    excludes: Array.isArray(p.excludes) ? copyJson(p.excludes) : [],
    includeMode: p.includeMode === 'all' ? 'all' : 'any',
    context: Number.isFinite(p.context) ? p.context : 0,
    time: time ? copyJson(time) : null,
  };
}

// ---------------------------------------------------------------- time ranges

const two = (n) => String(n).padStart(2, '0');

export function localDate(ms) {
  const d = new Date(ms);
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

export function localTime(ms) {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export const localDateTime = (ms) => `${localDate(ms)} ${localTime(ms)}`;

// The value of a date-time field with seconds for an instant, in local time.
export const fieldValue = (ms) => (Number.isFinite(ms) ? `${localDate(ms)}T${localTime(ms)}` : '');

const FIELD_RE = /^(\d{4,})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/;

// A date-time field's value read as local time; the engine drops ":SS" when the seconds are 0.
// Null for an empty or unreadable value.
export function parseFieldValue(value) {
  const m = FIELD_RE.exec(String(value ?? '').trim());
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((x) => (x === undefined ? 0 : Number(x)));
  const ms = new Date(y, mo - 1, d, h, mi, s).getTime();
  return Number.isFinite(ms) ? ms : null;
}

// A quick range of the last `minutes` before `end`; it does not move on as lines arrive.
export function quickRange(minutes, end) {
  return { last: minutes, from: end - minutes * MINUTE_MS, to: null };
}

// The custom dialog's answer: {range} (null for any time) or {error}.
export function customRange(fromValue, toValue) {
  const from = parseFieldValue(fromValue);
  const toStart = parseFieldValue(toValue);
  const to = toStart === null ? null : toStart + WHOLE_SECOND_MS;
  if (from !== null && to !== null && from > to) return { error: '"From" is after "To"' };
  if (from === null && to === null) return { range: null };
  return { range: { from, to } };
}

// The time button's label for a range.
export function timeRangeLabel(range, now = Date.now()) {
  if (!range || typeof range !== 'object') return 'Any time';
  if (Number.isFinite(range.last)) return range.last < 60 ? `Last ${range.last} min` : `Last ${range.last / 60} h`;
  const from = Number.isFinite(range.from) ? range.from : null;
  const to = Number.isFinite(range.to) ? range.to : null;
  if (from !== null && to !== null) {
    if (localDate(from) === localDate(to)) return `${localTime(from)} – ${localTime(to)}`;
    return `${localDateTime(from)} – ${localDateTime(to)}`;
  }
  const one = from ?? to;
  if (one === null) return 'Any time';
  const shown = localDate(one) === localDate(now) ? localTime(one) : localDateTime(one);
  return from !== null ? `From ${shown}` : `Until ${shown}`;
}

export function timeSpanHint(span) {
  const known = span && span.min !== null && span.max !== null;
  const first = known
    ? `Entries in this tab are from ${localDateTime(span.min)} to ${localDateTime(span.max)} (local time).`
    : 'No line in this tab has a timestamp yet.';
  return `${first} Leave a field empty for an open range.`;
}

// ---------------------------------------------------------------- search count

// cur: the 1-based place of the current match's line among the hits, or null without one.
export function searchCountText({ compiled, total, cur, scanning }) {
  if (!compiled) return '';
  if (total === 0) return scanning ? 'searching…' : 'no matches';
  const noun = total === 1 ? 'line' : 'lines';
  const text = cur === null || cur === undefined ? `${formatNumber(total)} ${noun}` : `${formatNumber(cur)} of ${formatNumber(total)} ${noun}`;
  return scanning ? `${text}…` : text;
}
