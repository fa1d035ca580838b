// The advanced filter: a tab's filter as rows of include and exclude patterns with the levels,
// the include mode and the context, and the user's filter presets beside the built-in ones.
import { h } from '../view/dom.js';
import { modal, confirmBox, promptBox } from '../view/modal.js';
import { toast } from '../view/toasts.js';
import { icon } from '../view/icons.js';
import { check, toggle } from '../view/forms.js';
import { moveItem, rowDragger } from '../view/rowdrag.js';
import { presetFromFilter } from '../model/filtermodel.js';
import {
  FILTER_LEVELS, editorState, editorFilter, emptyRow, rowError, filterStatus,
  userPresets, findClash, putPreset, renamePreset, removePreset,
} from '../model/filterpresets.js';

const NO_ROWS = 'No text filters. Add an include or exclude filter, or paste several lines.';
const KIND_OPTIONS = [['inc', '+ Include'], ['exc', '− Exclude']];

function kindSelect(value) {
  return h('select', { value }, KIND_OPTIONS.map(([v, text]) => h('option', { value: v }, text)));
}

// "Paste lines…": one row per non-blank line, all of the chosen kind and switches.
async function pasteLines() {
  const area = h('textarea', { rows: 8, class: 'mono', spellcheck: 'false', 'data-noenter': '', style: { height: 'auto', font: '12px var(--mono)' } });
  const kind = kindSelect('inc');
  const regex = check('Regular expressions', false);
  const caseSensitive = check('Match case', false);
  const answer = await modal({
    title: 'Add several filters',
    cls: 'narrow',
    body: h('div', { class: 'form one-col' },
      h('div', { class: 'hint full' }, 'One filter per line. Blank lines are skipped.'),
      h('div', { class: 'full' }, area),
      h('div', { class: 'row full' }, kind, regex, caseSensitive)),
    buttons: [{ label: 'Cancel', value: null }, { label: 'Add', value: 'add', primary: true }],
  });
  if (answer !== 'add') return [];
  const switches = { regex: regex.input.checked, caseSensitive: caseSensitive.input.checked };
  return area.value.split(/\r?\n/).map((l) => l.trim()).filter((l) => l !== '')
    .map((pattern) => emptyRow(kind.value, { ...switches, pattern }));
}

// Preset changes are stored at once, each computed from the settings current at its turn.
async function storePresets(app, change, done) {
  try {
    await app.saveSettings((s) => ({ filterPresets: change(userPresets(s)) }));
  } catch (e) {
    toast(e.message, 'error');
    return false;
  }
  if (done) toast(done);
  return true;
}

export async function filterDialog(app, filter, builtins = []) {
  let state = editorState(filter);
  let current = -1;
  const presetRow = h('div', { class: 'flt-presets' });
  const levelRow = h('div', { class: 'flt-levels' });
  const tbody = h('tbody');
  const status = h('div', { class: 'flt-status' });
  const modeSelect = h('select', null,
    h('option', { value: 'any' }, 'any include matches (OR)'), h('option', { value: 'all' }, 'all includes match (AND)'));
  const context = h('input', { type: 'number', min: '0', max: '1000', step: '1', style: { width: '70px' }, title: 'Show N entries around each match' });
  const attachDrag = rowDragger((from, to) => {
    if (moveItem(state.rows, from, to)) drawRows();
  });

  const saved = () => userPresets(app.settings);
  const currentName = () => (current >= 0 ? String(saved()[current]?.name ?? '') : '');
  const updateStatus = () => {
    const s = filterStatus(state);
    status.textContent = s.text;
    status.classList.toggle('bad', s.bad);
  };

  function patternInput(r) {
    const input = h('input', { type: 'text', class: 'grow', value: r.pattern, spellcheck: 'false' });
    const mark = () => {
      const error = r.pattern !== '' ? rowError(r) : null;
      input.classList.toggle('bad', !!error);
      input.title = error ?? '';
      input.placeholder = r.regex ? 'Regular expression' : 'Text';
    };
    input.addEventListener('input', () => {
      r.pattern = input.value;
      mark();
      updateStatus();
    });
    mark();
    return { input, mark };
  }

  function patternRow(r, index) {
    const enabled = h('input', { type: 'checkbox', checked: r.enabled, title: 'On' });
    enabled.addEventListener('change', () => {
      r.enabled = enabled.checked;
      updateStatus();
    });
    const kind = kindSelect(r.kind);
    const pattern = patternInput(r);
    const flag = (text, title, key) => toggle(text, title, r[key], (on) => {
      r[key] = on;
      pattern.mark();
      updateStatus();
    });
    const remove = h('button', { type: 'button', class: 'tb small', title: 'Delete' }, icon('close'));
    remove.addEventListener('click', () => {
      state.rows.splice(index, 1);
      drawRows();
    });
    const tr = h('tr', { class: r.kind },
      h('td', { class: 'handle', title: 'Drag to reorder' }, icon('grip')),
      h('td', null, enabled),
      h('td', null, kind),
      h('td', { class: 'grow' }, pattern.input),
      h('td', null, flag('.*', 'Regular expression', 'regex'), flag('Aa', 'Match case', 'caseSensitive')),
      h('td', null, remove));
    kind.addEventListener('change', () => {
      r.kind = kind.value;
      tr.className = r.kind;
      updateStatus();
    });
    attachDrag(tr, index);
    return tr;
  }

  function drawRows() {
    if (state.rows.length === 0) tbody.replaceChildren(h('tr', null, h('td', { colspan: '6', class: 'empty' }, NO_ROWS)));
    else tbody.replaceChildren(...state.rows.map(patternRow));
    updateStatus();
  }

  function drawLevels() {
    levelRow.replaceChildren(...FILTER_LEVELS.map(([lv, text]) => {
      const box = check(text, state.levels.has(lv));
      box.input.addEventListener('change', () => {
        if (box.input.checked) state.levels.add(lv);
        else state.levels.delete(lv);
        updateStatus();
      });
      return box;
    }));
  }

  function drawAll() {
    drawLevels();
    modeSelect.value = state.mode;
    context.value = String(state.context);
    drawRows();
    drawPresets();
  }

  const load = (f) => {
    state = editorState(f);
    drawAll();
  };

  function presetSelect() {
    const users = saved();
    const select = h('select', { title: 'Load a preset into the editor' },
      h('option', { value: '' }, current >= 0 ? `Preset: ${currentName()}` : 'Load preset…'),
      users.length ? h('optgroup', { label: 'Saved' }, users.map((p, i) => h('option', { value: `u${i}` }, String(p.name ?? '')))) : null,
      h('optgroup', { label: 'Built-in' }, builtins.map((p, i) => h('option', { value: `b${i}` }, String(p.name ?? '')))));
    select.addEventListener('change', () => {
      const [group, at] = [select.value[0], Number(select.value.slice(1))];
      if (group === 'u' && users[at]) {
        current = at;
        load(users[at]);
      } else if (group === 'b' && builtins[at]) {
        current = -1;
        load(builtins[at]);
      }
    });
    return select;
  }

  async function askName(title, proposed, except) {
    const answer = await promptBox(title, 'Name', { value: proposed });
    const name = answer === null ? '' : answer.trim();
    if (!name) return null;
    const clash = findClash(saved(), name, except);
    if (clash >= 0 && !await confirmBox(title, `A preset called “${name}” already exists. Replace it?`, { ok: 'Replace' })) return null;
    return { name, clash };
  }

  // "Save as…" under the edited preset's own name counts as a clash too: it asks, then replaces
  // that preset in its place instead of adding a second one of the same name.
  async function saveAs() {
    const asked = await askName('Save filter preset', currentName(), -1);
    if (!asked) return;
    const preset = presetFromFilter(asked.name, editorFilter(state));
    const before = saved().length;
    const ok = await storePresets(app, (list) => putPreset(list, asked.clash, preset), `Preset “${asked.name}” saved`);
    if (ok) current = asked.clash >= 0 ? asked.clash : before;
    drawPresets();
  }

  async function update() {
    const name = currentName();
    const at = current;
    await storePresets(app, (list) => putPreset(list, at, presetFromFilter(name, editorFilter(state))), `Preset “${name}” updated`);
    drawPresets();
  }

  async function rename() {
    const at = current;
    const asked = await askName('Rename preset', currentName(), at);
    if (!asked || asked.name === currentName()) return;
    let moved = at;
    const ok = await storePresets(app, (list) => {
      const result = renamePreset(list, at, asked.name, asked.clash);
      moved = result.index;
      return result.list;
    });
    if (ok) current = moved;
    drawPresets();
  }

  async function remove() {
    const name = currentName();
    const at = current;
    if (!await confirmBox('Delete preset', `Delete the preset “${name}”?`, { ok: 'Delete', danger: true })) return;
    if (await storePresets(app, (list) => removePreset(list, at))) current = -1;
    drawPresets();
  }

  function drawPresets() {
    if (current >= saved().length) current = -1;
    const button = (text, title, action, cls = 'tb') => h('button', { type: 'button', class: cls, title, onclick: action }, text);
    const name = currentName();
    const edited = current >= 0 ? [
      button('Update', `Overwrite “${name}” with the filters above`, update),
      button('Rename…', `Rename “${name}”`, rename),
      button('Delete', `Delete “${name}”`, remove, 'tb danger'),
    ] : [];
    presetRow.replaceChildren(presetSelect(), button('Save as…', 'Save the filters above as a new preset', saveAs), ...edited);
  }

  const addRow = (kind) => {
    state.rows.push(emptyRow(kind));
    drawRows();
    [...tbody.querySelectorAll('input[type="text"]')].at(-1)?.focus();
  };
  modeSelect.addEventListener('change', () => { state.mode = modeSelect.value; });
  context.addEventListener('input', () => { state.context = Number(context.value) || 0; });
  const tool = (text, title, action, glyph) => h('button', { type: 'button', class: 'tb', title, onclick: action }, glyph ? icon(glyph) : null, text);
  const tools = h('div', { class: 'flt-tools' },
    tool('Include', null, () => addRow('inc'), 'plus'),
    tool('Exclude', null, () => addRow('exc'), 'minus'),
    tool('Paste lines…', 'Add one filter per line', async () => {
      state.rows.push(...await pasteLines());
      drawRows();
    }),
    tool('Clear', 'Remove all text filters and tick every level (Apply to use it, Cancel to keep the tab as it was)', () => load({})),
    h('div', { class: 'spacer' }),
    h('span', null, 'Show entries where '), modeSelect,
    h('span', null, 'context '), context);
  drawAll();
  const answer = await modal({
    title: 'Advanced filter',
    cls: 'wide',
    body: h('div', { class: 'flt-dialog' },
      presetRow,
      h('div', { class: 'flt-title' }, 'Levels'), levelRow,
      h('div', { class: 'flt-title' }, 'Text filters'), tools,
      h('div', { class: 'flt-patterns' }, h('table', { class: 'rules-table flt-table' },
        h('thead', null, h('tr', null, ['', 'On', '', 'Pattern', '', ''].map((t) => h('th', null, t)))), tbody)),
      h('div', { class: 'hint' }, 'Excludes hide an entry if any of them matches. A time range set with ', icon('clock'), ' stays as it is and is not part of a preset.'),
      status),
    buttons: [{ label: 'Cancel', value: null }, { label: 'Apply', value: 'apply', primary: true }],
  });
  return answer === 'apply' ? editorFilter(state) : null;
}
