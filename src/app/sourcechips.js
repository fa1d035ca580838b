// The toolbar's view of the active tab: a chip for each of its sources (state, message, log in
// again, stop or restart, remove) and the switches shown on or off. The switches' actions are in
// toolbar.js.
import { SOURCE_COLORS } from '../model/presets.js';
import { liveSpecs, describeSpec, clusterName } from '../model/tabmodel.js';
import { h, $ } from '../view/dom.js';
import { icon } from '../view/icons.js';
import { app } from './state.js';
import { stopSource, restartSource, removeSource } from './tabsources.js';

const LIVE_STATES = new Set(['streaming', 'connecting', 'reconnecting', 'auth']);
const AUTH_TIP = 'The cluster rejected the login token. Click 🔑 to paste a new oc login command; this source then continues where it stopped.';

function chipTooltip(spec, st) {
  const lines = [String(spec.label ?? ''), describeSpec(spec, app.settings), st.message ? `${st.state}: ${st.message}` : st.state];
  if (st.state === 'auth') lines.push('', AUTH_TIP);
  return lines.join('\n');
}

function chipButton(glyph, title, action) {
  return h('button', { type: 'button', title, onclick: action }, icon(glyph));
}

function chipElement(tab, spec, slot, several) {
  const st = tab.status[spec.id] ?? { state: 'ended', message: '' };
  const redraw = () => {
    renderToolbar();
    app.renderTabs();
  };
  const clusterLabel = clusterName(spec.clusterId, app.settings, 'OpenShift cluster');
  return h('div', { class: `chip-src ${st.state}`, title: chipTooltip(spec, st) },
    several ? h('span', { class: 'swatch', style: { background: SOURCE_COLORS[slot % SOURCE_COLORS.length] } }) : null,
    h('span', { class: `dot ${st.state}` }),
    h('span', { class: 'label' }, String(spec.label ?? '')),
    st.message ? h('span', { class: st.state === 'error' || st.state === 'auth' ? 'msg error' : 'msg' }, st.message) : null,
    st.state === 'auth' ? h('button', {
      type: 'button', class: 'login', title: `Log in again to ${clusterLabel} (paste oc login…)`,
      onclick: () => app.relogin(spec.clusterId),
    }, icon('key')) : null,
    LIVE_STATES.has(st.state)
      ? chipButton('stop', 'Stop', () => { stopSource(spec); redraw(); })
      : chipButton('refresh', 'Restart', () => { restartSource(tab, spec); redraw(); }),
    several ? chipButton('close', 'Remove source from tab', () => removeSource(tab, spec)) : null);
}

export function renderToggles(tab) {
  const on = { 'tb-follow': tab.view.follow, 'tb-group': tab.store.group, 'tb-json': tab.store.json, 'tb-src': tab.view.showSource, 'tb-wrap': tab.view.wrap };
  for (const [id, value] of Object.entries(on)) $(`#${id}`).classList.toggle('on', !!value);
}

export function renderToolbar() {
  const tab = app.active;
  const chips = $('#source-chips');
  if (!tab) {
    chips.replaceChildren();
    return;
  }
  const several = liveSpecs(tab).length > 1;
  chips.replaceChildren(...tab.specs.flatMap((spec, slot) => (spec.removed ? [] : [chipElement(tab, spec, slot, several)])));
  renderToggles(tab);
}
