// Tabs and their sources: the tab records (store, view, bookmarks, hits), creating, activating and
// closing tabs, starting and stopping sources in their slots, the tab strip and the source chips.
// The toolbar's actions are in toolbar.js, the ways of opening sources in opening.js.
import { LogStore } from '../model/logstore.js';
import { Bookmarks } from '../model/bookmarks.js';
import { LogView } from '../view/logview.js';
import { validFontSize } from '../view/viewgeometry.js';
import { SOURCE_COLORS } from '../model/presets.js';
import { h, $ } from '../view/dom.js';
import { promptBox } from '../view/modal.js';
import { contextMenu } from '../view/menu.js';
import { uid } from '../model/ids.js';
import { icon } from '../view/icons.js';
import { app, ui, api } from './state.js';
import { createKeyedChain } from '../model/queues.js';
import {
  newFilter, newSearch, liveSpecs, sendableSpec, specWithoutId, tabTitle, tabState, badgeText,
  describeSpec, clusterName, progressText,
} from '../model/tabmodel.js';
import { compileTabFilter, renderFilterBar } from './filterbar.js';
import { compileTabSearch, rescanHits, renderSearchBar } from './search.js';
import { openLineMenu } from './lineactions.js';
import { detailsOpen, showDetails } from './details.js';
import { updateStatus } from './statusbar.js';
import { saveSession } from './session.js';
import { addFavorite } from './favorites.js';

// How far one wheel line moves the tab strip.
const WHEEL_LINE_PX = 40;
const LIVE_STATES = new Set(['streaming', 'connecting', 'reconnecting', 'auth']);
const AUTH_TIP = 'The cluster rejected the login token. Click 🔑 to paste a new oc login command; this source then continues where it stopped.';

// "src:start" and "src:stop" of one id go out one after another, each after the previous one has
// answered: the back end runs every call as its own task, so a stop sent just before a restart
// could otherwise land after it and end the new run.
const sourceCalls = createKeyedChain();

// ---------------------------------------------------------------- tab records

function storeOptions(o) {
  const u = ui();
  return {
    maxLines: u.maxLines,
    group: typeof o.group === 'boolean' ? o.group : u.group !== false,
    json: typeof o.json === 'boolean' ? o.json : u.json === true,
    contRe: u.contRe,
  };
}

function viewCallbacks(tab) {
  return {
    getRules: () => app.rules,
    getSearch: () => tab.compiledSearch,
    getHits: () => tab.hits,
    getBookmarks: () => tab.bookmarks,
    sourceLabel: (slot) => tab.specs[slot]?.label,
    onBookmarkPress: (id) => tab.bookmarks.toggle(id),
    onSelect: () => {
      updateStatus();
      if (tab === app.active && detailsOpen()) showDetails(tab);
    },
    onFollowChange: () => {
      if (tab === app.active) renderToggles(tab);
    },
    onContext: (e, id, text) => openLineMenu(tab, e, id, text),
  };
}

// The status bar shows the active tab's rebuild; each tab keeps its own.
function showProgress(tab) {
  $('#st-progress').textContent = tab ? progressText(tab.progress) : '';
}

function onStoreChange(tab, kind, fraction) {
  if (kind !== 'progress' && kind !== 'view') return;
  tab.progress = kind === 'progress' ? fraction : null;
  if (tab === app.active) showProgress(tab);
  if (kind === 'progress') return;
  tab.view.refresh(true);
  rescanHits(tab, true);
  updateStatus();
}

export function createTab(options = {}) {
  const o = options || {};
  const tab = {
    id: uid('tab'),
    name: typeof o.name === 'string' ? o.name : '',
    specs: [],
    status: {},
    filter: o.filter ?? newFilter(),
    search: o.search ?? newSearch(),
    compiledSearch: null,
    // Ascending ids of the lines the search finds, as far as the scan has come.
    hits: [],
    hitScan: -1,
    bookmarks: new Bookmarks(),
    unreadErrors: 0,
    // A restored tab's sources read their lines again at the start: until the user first looks
    // at the tab, its errors are old ones, not new since they last looked.
    restored: o.restored === true,
    // The buffer's rebuild: the fraction done, or null when none runs.
    progress: null,
  };
  tab.store = new LogStore(storeOptions(o));
  tab.root = h('div', { hidden: true });
  $('#views').append(tab.root);
  tab.view = new LogView(tab.root, viewCallbacks(tab));
  tab.bookmarks.onChange = () => tab.view.bookmarksChanged();
  tab.view.setFont(validFontSize(ui().fontSize));
  tab.view.levelColors = ui().levelColors !== false;
  tab.view.setStore(tab.store);
  tab.view.setWrap(o.wrap === true);
  tab.store.onChange = (kind, fraction) => onStoreChange(tab, kind, fraction);
  app.tabs.push(tab);
  compileTabFilter(tab);
  compileTabSearch(tab);
  for (const spec of Array.isArray(o.specs) ? o.specs : []) addSource(tab, spec);
  if (o.activate !== false) activateTab(tab);
  renderTabs();
  saveSession();
  return tab;
}

// ---------------------------------------------------------------- sources

export function addSource(tab, spec) {
  const own = typeof spec.id === 'string' && spec.id !== '' && !app.srcIndex.has(spec.id);
  const copy = { ...sendableSpec(spec), id: own ? spec.id : uid('src') };
  const slot = tab.specs.length;
  tab.specs.push(copy);
  if (tab.specs.length > 1) tab.view.showSource = true;
  app.srcIndex.set(copy.id, { tab, slot });
  tab.status[copy.id] = { state: 'connecting', message: '' };
  startSource(copy);
  if (tab === app.active) renderToolbar();
  renderTabs();
  return copy;
}

export function startSource(spec) {
  sourceCalls(spec.id, () => api().call('src:start', sendableSpec(spec))).catch((e) => {
    app.onStatus({ id: spec.id, state: 'error', message: e.message });
  });
}

function sendStop(id) {
  sourceCalls(id, () => api().call('src:stop', id)).catch(() => {});
}

export function stopSource(spec) {
  sendStop(spec.id);
  const entry = app.srcIndex.get(spec.id);
  if (entry) entry.tab.status[spec.id] = { state: 'stopped', message: 'Stopped' };
}

function restartSource(tab, spec) {
  tab.status[spec.id] = { state: 'connecting', message: '' };
  startSource(spec);
}

export function removeSource(tab, spec) {
  sendStop(spec.id);
  app.srcIndex.delete(spec.id);
  delete tab.status[spec.id];
  const slot = tab.specs.indexOf(spec);
  if (slot >= 0) tab.specs[slot] = { ...spec, removed: true };
  if (tab === app.active) {
    renderToolbar();
    updateStatus();
  }
  renderTabs();
  saveSession();
}

// ---------------------------------------------------------------- closing and activating

export function closeTab(tab) {
  const at = app.tabs.indexOf(tab);
  if (at < 0) return;
  for (const spec of tab.specs) {
    sendStop(spec.id);
    if (app.srcIndex.get(spec.id)?.tab === tab) app.srcIndex.delete(spec.id);
  }
  tab.root.remove();
  tab.view.dispose();
  app.tabs.splice(at, 1);
  if (app.active === tab) activateTab(app.tabs[at] ?? app.tabs[app.tabs.length - 1] ?? null);
  renderTabs();
  saveSession();
}

export function activateTab(tab) {
  app.active = tab;
  for (const t of app.tabs) t.root.hidden = t !== tab;
  $('#welcome').hidden = !!tab;
  $('#tabview').hidden = !tab;
  if (tab) {
    tab.unreadErrors = 0;
    tab.restored = false;
    tab.view.layout();
    tab.view.invalidate();
    renderToolbar();
    renderFilterBar(tab);
    renderSearchBar(tab);
    // Lines that arrived while the tab was in the background have not been searched yet.
    rescanHits(tab, false);
    if (detailsOpen()) showDetails(tab);
    setTimeout(() => {
      if (app.active === tab) tab.root.focus({ preventScroll: true });
    }, 0);
  } else {
    $('#source-chips').replaceChildren();
  }
  showProgress(tab);
  renderTabs();
  updateStatus();
}

export function cycleTab(step) {
  const n = app.tabs.length;
  if (n === 0) return;
  const at = app.tabs.indexOf(app.active);
  activateTab(app.tabs[(((at < 0 ? 0 : at + step) % n) + n) % n]);
}

// ---------------------------------------------------------------- tab strip

async function renameTab(tab) {
  const answer = await promptBox('Rename tab', '', { value: tab.name || tabTitle(tab) });
  if (answer === null) return;
  tab.name = answer.trim();
  renderTabs();
  saveSession();
}

function duplicateTab(tab) {
  createTab({
    name: tab.name,
    specs: liveSpecs(tab).map(specWithoutId),
    filter: JSON.parse(JSON.stringify(tab.filter)),
    json: tab.store.json,
    group: tab.store.group,
    wrap: tab.view.wrap,
  });
}

function restartAll(tab) {
  for (const spec of liveSpecs(tab)) restartSource(tab, spec);
  if (tab === app.active) renderToolbar();
  renderTabs();
}

function tabMenu(e, tab) {
  e.preventDefault();
  contextMenu(e.clientX, e.clientY, [
    { label: 'Rename…', action: () => renameTab(tab) },
    { label: 'Duplicate', action: () => duplicateTab(tab) },
    { label: 'Save to Favorites', action: () => addFavorite(tab) },
    { label: 'Restart all sources', action: () => restartAll(tab) },
    '-',
    { label: 'Close', key: 'Ctrl+W', action: () => closeTab(tab) },
    { label: 'Close others', action: () => app.tabs.filter((t) => t !== tab).forEach(closeTab) },
  ]);
}

function tabElement(tab) {
  const close = h('span', { class: 'x', title: 'Close' }, icon('close'));
  const el = h('div', {
    class: tab === app.active ? 'tab active' : 'tab',
    title: liveSpecs(tab).map((s) => String(s.label ?? '')).join('\n'),
  },
  h('span', { class: `dot ${tabState(tab.status)}` }),
  h('span', { class: 'name' }, tabTitle(tab)),
  tab.unreadErrors > 0 ? h('span', { class: 'badge', title: 'New errors since you last looked' }, badgeText(tab.unreadErrors)) : null,
  close);
  // The middle button closes on press; WebDriver and X11 agree on the press's button.
  el.addEventListener('mousedown', (e) => {
    if (e.button !== 1) return;
    e.preventDefault();
    closeTab(tab);
  });
  el.addEventListener('click', (e) => {
    if (e.button === 0 && app.active !== tab && app.tabs.includes(tab)) activateTab(tab);
  });
  el.addEventListener('dblclick', () => renameTab(tab));
  el.addEventListener('contextmenu', (e) => tabMenu(e, tab));
  close.addEventListener('mousedown', (e) => e.stopPropagation());
  close.addEventListener('click', (e) => {
    e.stopPropagation();
    closeTab(tab);
  });
  return el;
}

export function renderTabs() {
  const strip = $('#tabs');
  strip.replaceChildren(...app.tabs.map(tabElement));
  showActiveTab(strip);
}

// The strip scrolls by itself (its scroll bar is hidden): the active tab is always in sight.
function showActiveTab(strip) {
  const el = strip.querySelector('.tab.active');
  if (!el) return;
  const box = strip.getBoundingClientRect();
  const r = el.getBoundingClientRect();
  if (r.left < box.left) strip.scrollLeft -= box.left - r.left;
  else if (r.right > box.right) strip.scrollLeft += r.right - box.right;
}

// A vertical wheel scrolls the strip sideways: it has no other way to move.
export function wireTabStrip() {
  $('#tabs').addEventListener('wheel', onStripWheel, { passive: false });
}

function onStripWheel(e) {
  const strip = e.currentTarget;
  const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
  if (delta === 0 || strip.scrollWidth <= strip.clientWidth) return;
  e.preventDefault();
  strip.scrollLeft += e.deltaMode === WheelEvent.DOM_DELTA_LINE ? delta * WHEEL_LINE_PX : delta;
}

// ---------------------------------------------------------------- source chips and toggles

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
    renderTabs();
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
