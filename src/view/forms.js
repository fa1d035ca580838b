// The small form pieces every dialog is built from: labelled rows, check boxes, toggles, the
// initial-lines choice and the host choice.
import { h } from './dom.js';
import { hostName as profileName } from '../model/tabmodel.js';
import { sshProfiles } from '../model/connmodel.js';

// Initial lines of Docker and pod sources when the settings name none.
export const DEFAULT_STREAM_TAIL = 1000;

export const TAIL_CHOICES = Object.freeze([
  [-1, 'Everything'],
  [100, 'Last 100'],
  [1000, 'Last 1,000'],
  [10000, 'Last 10,000'],
  [100000, 'Last 100,000'],
  [500000, 'Last 500,000'],
  [0, 'Only new lines'],
]);

// The three cells of one row of a `.form` grid.
export function field(label, input, hint) {
  return [h('label', null, label), input, hint ? h('div', { class: 'hint' }, hint) : null];
}

export function check(label, checked, title) {
  const input = h('input', { type: 'checkbox', checked: !!checked });
  const el = h('label', { class: 'check', title }, input, label);
  el.input = input;
  return el;
}

// A toggle button (".*", "Aa", "B", "I"): `on` reflects the state; a press flips it and tells.
export function toggle(text, title, on, onChange) {
  const button = h('button', { type: 'button', class: on ? 'tog on' : 'tog', title }, text);
  button.addEventListener('click', () => {
    const next = !button.classList.contains('on');
    button.classList.toggle('on', next);
    onChange(next);
  });
  return button;
}

// Values compare as text, so a stored 0 selects "Only new lines"; an unknown one shows the first.
export function tailSelect(value, choices = TAIL_CHOICES) {
  const wanted = String(value);
  const known = choices.some(([v]) => String(v) === wanted);
  return h('select', null, choices.map(([v, text], i) => h('option', {
    value: String(v), selected: known ? String(v) === wanted : i === 0,
  }, text)));
}

export function hostOptions(app, selected, { local = true } = {}) {
  const options = local ? [h('option', { value: 'local', selected: selected === 'local' }, 'This PC (local)')] : [];
  for (const p of sshProfiles(app.settings)) {
    const user = p.username ?? p.user ?? '';
    options.push(h('option', { value: p.id, selected: p.id === selected }, `${p.name ?? ''}  (${user}@${p.host ?? ''})`));
  }
  return options;
}

// After the connection manager: the options again, the chosen host kept while it exists.
export function refillHosts(select, app, { local = true } = {}) {
  select.replaceChildren(...hostOptions(app, select.value, { local }));
}

export function hostName(app, id) {
  return profileName(id, app.settings);
}

export function sectionTitle(text) {
  return h('h4', null, text);
}
