// The advanced filter's model: a tab's filter as editable rows, the filter those rows stand for,
// the status line that judges them, and the user's preset list. No DOM here.
import { compilePattern } from './rules.js';
import { presetFromFilter } from './filtermodel.js';

export const FILTER_LEVELS = Object.freeze([
  [5, 'ERROR'], [4, 'WARN'], [3, 'INFO'], [2, 'DEBUG'], [1, 'TRACE'], [0, 'OTHER'],
]);

const LEVEL_COUNT = FILTER_LEVELS.length;

// ---------------------------------------------------------------- the editor's working state

function row(kind, p) {
  const item = p && typeof p === 'object' ? p : {};
  return {
    kind,
    pattern: typeof item.pattern === 'string' ? item.pattern : '',
    regex: item.regex === true,
    caseSensitive: item.caseSensitive === true,
    enabled: item.enabled !== false,
  };
}

export function emptyRow(kind, { regex = false, caseSensitive = false, pattern = '' } = {}) {
  return { kind, pattern, regex, caseSensitive, enabled: true };
}

export function editorState(filter) {
  const f = filter && typeof filter === 'object' ? filter : {};
  const list = (v) => (Array.isArray(v) ? v : []);
  return {
    rows: [...list(f.includes).map((p) => row('inc', p)), ...list(f.excludes).map((p) => row('exc', p))],
    levels: new Set(Array.isArray(f.levels) ? f.levels : FILTER_LEVELS.map(([lv]) => lv)),
    mode: f.includeMode === 'all' ? 'all' : 'any',
    context: Number.isFinite(Number(f.context)) ? Number(f.context) : 0,
  };
}

// The filter the rows stand for: the shape of a preset, without a name. Rows with an empty
// pattern are left out; all six levels ticked means no level test.
export function editorFilter(state) {
  const ofKind = (kind) => state.rows.filter((r) => r.kind === kind);
  const ticked = FILTER_LEVELS.map(([lv]) => lv).filter((lv) => state.levels.has(lv)).sort((a, b) => a - b);
  const { name, ...filter } = presetFromFilter('', {
    levels: ticked, includes: ofKind('inc'), excludes: ofKind('exc'), includeMode: state.mode, context: state.context,
  });
  return filter;
}

// The error of a row's pattern, or null when it compiles (or is empty).
export function rowError(r) {
  const cp = compilePattern(r);
  return cp && cp.error ? cp.error : null;
}

export function filterStatus(state) {
  const invalid = state.rows.filter((r) => r.pattern !== '' && rowError(r)).length;
  if (invalid === 1) return { text: '1 pattern is not a valid regular expression and will be ignored.', bad: true };
  if (invalid > 1) return { text: `${invalid} patterns are not a valid regular expression and will be ignored.`, bad: true };
  if (state.levels.size === 0) return { text: 'No level is ticked, so nothing will be shown.', bad: true };
  const on = (kind) => state.rows.filter((r) => r.kind === kind && r.enabled && r.pattern !== '').length;
  const excludes = on('exc');
  return { text: `${on('inc')} include and ${excludes} exclude ${excludes === 1 ? 'filter' : 'filters'} on.`, bad: false };
}

// ---------------------------------------------------------------- the user's presets

export function userPresets(settings) {
  const list = settings?.filterPresets;
  return Array.isArray(list) ? list.filter((p) => p && typeof p === 'object') : [];
}

// The index of a preset called `name`, not counting the one at `except`; -1 when none.
export function findClash(list, name, except = -1) {
  return list.findIndex((p, i) => i !== except && p.name === name);
}

// The preset put at `index`, or appended when that is -1.
export function putPreset(list, index, preset) {
  const out = [...list];
  if (index >= 0 && index < out.length) out[index] = preset;
  else out.push(preset);
  return out;
}

// The preset at `index` renamed; another preset of that name (at `clash`) goes. Answers the list
// and where the renamed preset now stands.
export function renamePreset(list, index, name, clash = -1) {
  const out = list.map((p, i) => (i === index ? { ...p, name } : p));
  if (clash < 0 || clash === index) return { list: out, index };
  out.splice(clash, 1);
  return { list: out, index: clash < index ? index - 1 : index };
}

export function removePreset(list, index) {
  return list.filter((_, i) => i !== index);
}
