// The tab strip: a tab for each record (state dot, name, new-error badge, close), what the mouse
// does on it (activate, close, rename, the tab's menu) and the strip's own scrolling.
import { liveSpecs, specWithoutId, tabTitle, tabState, badgeText } from '../model/tabmodel.js';
import { h, $ } from '../view/dom.js';
import { promptBox } from '../view/modal.js';
import { contextMenu } from '../view/menu.js';
import { icon } from '../view/icons.js';
import { app } from './state.js';
import { saveSession } from './session.js';
import { addFavorite } from './favorites.js';
import { createTab, closeTab, activateTab } from './tabrecords.js';
import { restartSources } from './tabsources.js';

// How far one wheel line moves the tab strip.
const WHEEL_LINE_PX = 40;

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

function tabMenu(e, tab) {
  e.preventDefault();
  contextMenu(e.clientX, e.clientY, [
    { label: 'Rename…', action: () => renameTab(tab) },
    { label: 'Duplicate', action: () => duplicateTab(tab) },
    { label: 'Save to Favorites', action: () => addFavorite(tab) },
    { label: 'Restart all sources', action: () => restartSources(tab) },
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
