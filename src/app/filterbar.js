// The filter bar of the active tab: level buttons, pattern chips, the pattern field, context, the
// AND mode, the time range, presets and Clear. Every change edits the tab's `filter` (a TabFilter:
// levels, includes, excludes, includeMode, context, time) and is applied to the tab's buffer
// 120 ms after that tab's last change.
import { compileFilter, compilePattern } from '../model/rules.js';
import { builtinFilterPresets, LV_NAMES } from '../model/presets.js';
import { h, $ } from '../view/dom.js';
import { promptBox, modal } from '../view/modal.js';
import { menuBelow } from '../view/menu.js';
import { toast, errorToast } from '../view/toasts.js';
import { icon } from '../view/icons.js';
import { app } from './state.js';
import { newFilter } from '../model/tabmodel.js';
import {
  LEVEL_BUTTONS, levelShown, clickLevel, presetFromFilter, filterFromPreset, quickRange, customRange,
  timeRangeLabel, timeSpanHint, fieldValue,
} from '../model/filtermodel.js';
import { saveSession } from './session.js';
import { updateLevelCounts } from './statusbar.js';

const APPLY_DELAY_MS = 120;
const QUICK_RANGES = [['Last 5 minutes', 5], ['Last 15 minutes', 15], ['Last hour', 60]];

// Per tab: a change in one tab never cancels the waiting application of another.
const pendingApply = new Map();

export function compileTabFilter(tab) {
  const compiled = compileFilter(tab.filter);
  if (compiled && compiled.errors.length) errorToast(`Filter error: ${compiled.errors[0]}`);
  tab.store.setFilter(compiled);
}

// Compiles the tab's filter 120 ms after its last change and saves the session.
export function applyFilterSoon(tab) {
  clearTimeout(pendingApply.get(tab));
  pendingApply.set(tab, setTimeout(() => {
    pendingApply.delete(tab);
    if (!app.tabs.includes(tab)) return;
    compileTabFilter(tab);
    saveSession();
  }, APPLY_DELAY_MS));
}

// Compiles at once, dropping a waiting application.
export function applyFilterNow(tab) {
  clearTimeout(pendingApply.get(tab));
  pendingApply.delete(tab);
  compileTabFilter(tab);
}

// Replaces the tab's filter, redraws the bar and applies it.
export function setTabFilter(tab, filter) {
  tab.filter = filter;
  changed(tab);
}

function changed(tab) {
  renderFilterBar(tab);
  applyFilterSoon(tab);
}

// ---------------------------------------------------------------- drawing

export function renderFilterBar(tab = app.active) {
  if (!tab || tab !== app.active) return;
  const f = tab.filter;
  $('#levels').replaceChildren(...LEVEL_BUTTONS.map((b) => levelButton(b, f.levels)));
  $('#filter-chips').replaceChildren(
    ...f.includes.map((p, i) => chipElement(p, 'inc', i)),
    ...f.excludes.map((p, i) => chipElement(p, 'exc', i)),
  );
  $('#f-context').value = String(f.context ?? 0);
  $('#f-all').classList.toggle('on', f.includeMode === 'all');
  $('#f-time').replaceChildren(icon('clock'), h('span', { class: 'lbl' }, timeRangeLabel(f.time)));
  $('#f-time').classList.toggle('on', !!f.time);
  $('#f-adv').hidden = !app.dialogs.filterDialog;
  renderPresets();
  updateLevelCounts(tab);
}

function levelButton(b, levels) {
  return h('button', {
    type: 'button',
    class: `lvbtn ${b.cls}${levelShown(levels, b.lv) ? ' on' : ''}`,
    title: `${LV_NAMES[b.lv]} — click to toggle, Ctrl+click: only this level`,
    'data-lv': String(b.lv),
  }, h('b', null, b.label), h('span', { class: 'n', 'data-lv': String(b.lv) }, '0'));
}

function chipTitle(p, kind, error) {
  const lines = [`${kind === 'inc' ? 'Include: ' : 'Exclude: '}${p.pattern}`];
  if (error) lines.push(error);
  lines.push('Click to enable/disable, double-click to edit');
  return lines.join('\n');
}

function chipElement(p, kind, i) {
  const cp = compilePattern(p);
  const error = cp ? cp.error : null;
  const cls = ['fchip', kind, p.enabled === false && 'off', error && 'bad'].filter(Boolean).join(' ');
  const flags = `${p.regex ? '.*' : ''}${p.caseSensitive ? ' Aa' : ''}`;
  return h('span', { class: cls, title: chipTitle(p, kind, error), 'data-kind': kind, 'data-i': String(i) },
    icon(kind === 'inc' ? 'plus' : 'minus'),
    h('span', { class: 'p' }, String(p.pattern)),
    flags ? h('span', { class: 'flags' }, flags) : null,
    h('button', { type: 'button', class: 'x', title: 'Remove' }, icon('close')));
}

function renderPresets() {
  const saved = Array.isArray(app.settings?.filterPresets) ? app.settings.filterPresets : [];
  const group = (label, options) => h('optgroup', { label }, options);
  const option = (value, text) => h('option', { value }, text);
  const select = $('#f-presets');
  select.replaceChildren(
    option('', 'Presets…'),
    saved.length ? group('Saved', saved.map((p, i) => option(`u${i}`, String(p?.name ?? '')))) : null,
    group('Built-in', builtinFilterPresets().map((p, i) => option(`b${i}`, p.name))),
    app.dialogs.filterDialog ? group('Manage', [option('m', 'Edit, rename or delete presets…')]) : null,
  );
  select.value = '';
}

// ---------------------------------------------------------------- levels and chips

function onLevelClick(tab, e) {
  const button = e.target.closest('.lvbtn');
  if (!button) return;
  tab.filter.levels = clickLevel(tab.filter.levels, Number(button.dataset.lv), e.ctrlKey || e.metaKey);
  changed(tab);
}

function chipOf(tab, e) {
  const el = e.target.closest('.fchip');
  if (!el) return null;
  const list = el.dataset.kind === 'inc' ? tab.filter.includes : tab.filter.excludes;
  const i = Number(el.dataset.i);
  return list[i] ? { list, i, pattern: list[i] } : null;
}

// A toggle keeps the chip element: a double-click's second click must land on the element the
// double-click is then delivered to.
function onChipClick(tab, e) {
  const chip = chipOf(tab, e);
  if (!chip) return;
  if (e.target.closest('button.x')) {
    chip.list.splice(chip.i, 1);
    changed(tab);
    return;
  }
  chip.pattern.enabled = chip.pattern.enabled === false;
  e.target.closest('.fchip').classList.toggle('off', !chip.pattern.enabled);
  applyFilterSoon(tab);
}

async function editChip(tab, e) {
  const chip = chipOf(tab, e);
  if (!chip || e.target.closest('button.x')) return;
  const answer = await promptBox('Edit filter', chip.pattern.regex ? 'Regular expression' : 'Text', { value: chip.pattern.pattern });
  if (answer === null || !app.tabs.includes(tab)) return;
  const at = chip.list.indexOf(chip.pattern);
  if (at < 0) return;
  if (answer.trim() === '') chip.list.splice(at, 1);
  else chip.pattern.pattern = answer;
  changed(tab);
}

// ---------------------------------------------------------------- the pattern field

const isOn = (id) => $(`#${id}`).classList.contains('on');

function fieldPattern(text) {
  return { pattern: text, regex: isOn('f-regex'), caseSensitive: isOn('f-case'), enabled: true };
}

function markFilterField() {
  const field = $('#f-text');
  const bad = isOn('f-regex') && field.value !== '' && !!compilePattern(fieldPattern(field.value))?.error;
  field.classList.toggle('bad', bad);
}

function addFieldPattern(tab) {
  const field = $('#f-text');
  if (field.value.trim() === '') return;
  const p = fieldPattern(field.value);
  const cp = compilePattern(p);
  if (cp && cp.error) {
    field.classList.add('bad');
    errorToast(cp.error);
    return;
  }
  (($('#f-mode').value === 'exc') ? tab.filter.excludes : tab.filter.includes).push(p);
  field.value = '';
  field.classList.remove('bad');
  changed(tab);
}

function onFilterKey(tab, e) {
  if (e.key === 'Enter') {
    e.preventDefault();
    addFieldPattern(tab);
  } else if (e.key === 'Escape') {
    e.target.value = '';
    e.target.classList.remove('bad');
    tab.root.focus({ preventScroll: true });
  }
}

export function focusFilter() {
  $('#f-text').focus();
}

// Appends a pattern to the includes or excludes from elsewhere (search bar, line menu).
export function addPattern(tab, kind, pattern) {
  (kind === 'exc' ? tab.filter.excludes : tab.filter.includes).push(pattern);
  changed(tab);
}

// ---------------------------------------------------------------- presets and the advanced filter

async function savePreset(tab) {
  const answer = await promptBox('Save filter preset', 'Name');
  const name = answer === null ? '' : answer.trim();
  if (!name) return;
  const preset = presetFromFilter(name, tab.filter);
  try {
    await app.saveSettings((s) => ({ filterPresets: [...(Array.isArray(s.filterPresets) ? s.filterPresets : []), preset] }));
  } catch (e) {
    errorToast(e.message);
    return;
  }
  renderFilterBar();
  toast('Filter preset saved');
}

export async function openAdvancedFilter(tab) {
  const dialog = app.dialogs.filterDialog;
  if (!dialog) return;
  const answer = await dialog(app, tab.filter, builtinFilterPresets());
  if (answer && app.tabs.includes(tab)) setTabFilter(tab, filterFromPreset(answer, tab.filter.time));
  else renderFilterBar();
}

function onPresetChoice(tab, select) {
  const value = select.value;
  select.value = '';
  if (value === 'm') {
    openAdvancedFilter(tab);
    return;
  }
  const list = value[0] === 'u' ? app.settings?.filterPresets : value[0] === 'b' ? builtinFilterPresets() : null;
  const preset = Array.isArray(list) ? list[Number(value.slice(1))] : undefined;
  if (preset) setTabFilter(tab, filterFromPreset(preset, tab.filter.time));
}

// ---------------------------------------------------------------- time range

function setTimeRange(tab, range) {
  tab.filter.time = range;
  changed(tab);
}

function timeMenu(tab, button) {
  const end = () => tab.store.timeSpan().max ?? Date.now();
  const t = tab.filter.time;
  menuBelow(button, [
    ...QUICK_RANGES.map(([label, minutes]) => ({
      label, checked: t?.last === minutes, action: () => setTimeRange(tab, quickRange(minutes, end())),
    })),
    '-',
    { label: 'Custom range…', checked: !!t && t.last == null, action: () => customRangeDialog(tab) },
    { label: 'Any time', checked: !t, disabled: !t, action: () => setTimeRange(tab, null) },
  ]);
}

function rangeFields(tab) {
  const t = tab.filter.time;
  if (t) return [fieldValue(t.from), fieldValue(t.to)];
  const span = tab.store.timeSpan();
  return [fieldValue(span.min), fieldValue(span.max)];
}

async function customRangeDialog(tab) {
  const [fromValue, toValue] = rangeFields(tab);
  const field = (id, value) => h('input', { id, type: 'datetime-local', step: '1', value });
  const from = field('tr-from', fromValue);
  const to = field('tr-to', toValue);
  let range;
  const answer = await modal({
    title: 'Time range',
    cls: 'narrow',
    body: h('div', { class: 'form' },
      h('label', { for: 'tr-from' }, 'From'), from,
      h('label', { for: 'tr-to' }, 'To'), to,
      h('div', { class: 'hint full' }, timeSpanHint(tab.store.timeSpan()))),
    buttons: [{ label: 'Cancel', value: false }, { label: 'Apply', value: true, primary: true }],
    onButton: (value) => {
      if (!value) return true;
      const result = customRange(from.value, to.value);
      if (result.error) {
        errorToast(result.error);
        return false;
      }
      range = result.range;
      return true;
    },
  });
  if (answer === true && app.tabs.includes(tab)) setTimeRange(tab, range);
}

// ---------------------------------------------------------------- wiring

function onActive(fn) {
  return (e) => {
    if (app.active) fn(app.active, e);
  };
}

function toggleSelf(id, after) {
  $(`#${id}`).addEventListener('click', (e) => {
    e.currentTarget.classList.toggle('on');
    after?.();
  });
}

const FILTER_BUTTONS = {
  'f-all': (tab) => {
    tab.filter.includeMode = tab.filter.includeMode === 'all' ? 'any' : 'all';
    changed(tab);
  },
  'f-clear': (tab) => setTabFilter(tab, newFilter()),
  'f-save': (tab) => savePreset(tab),
  'f-adv': (tab) => openAdvancedFilter(tab),
  'f-time': (tab, e) => timeMenu(tab, e.currentTarget),
};

export function wireFilterBar() {
  $('#levels').addEventListener('click', onActive(onLevelClick));
  $('#filter-chips').addEventListener('click', onActive(onChipClick));
  $('#filter-chips').addEventListener('dblclick', onActive(editChip));
  $('#f-text').addEventListener('keydown', onActive(onFilterKey));
  $('#f-text').addEventListener('input', markFilterField);
  toggleSelf('f-regex', markFilterField);
  toggleSelf('f-case');
  $('#f-context').addEventListener('change', onActive((tab, e) => {
    const n = Number(e.target.value);
    tab.filter.context = Number.isFinite(n) && e.target.value.trim() !== '' ? Math.max(0, n) : 0;
    applyFilterSoon(tab);
  }));
  $('#f-presets').addEventListener('change', onActive((tab, e) => onPresetChoice(tab, e.target)));
  for (const [id, action] of Object.entries(FILTER_BUTTONS)) $(`#${id}`).addEventListener('click', onActive(action));
}

export { toggleSelf, onActive };
