// The tab records (store, view, bookmarks, hits, filter, search, the sources' states) and their
// life: creating, activating, cycling through and closing tabs. The tab strip is redrawn through
// the application object.
import { LogStore } from '../model/logstore.js';
import { Bookmarks } from '../model/bookmarks.js';
import { LogView } from '../view/logview.js';
import { validFontSize } from '../view/viewgeometry.js';
import { h, $, setText } from '../view/dom.js';
import { throttle } from '../view/debounce.js';
import { uid } from '../model/ids.js';
import { newFilter, newSearch, progressText } from '../model/tabmodel.js';
import { app, ui } from './state.js';
import { compileTabFilter, renderFilterBar } from './filterbar.js';
import { compileTabSearch, rescanHits, renderSearchBar } from './search.js';
import { openLineMenu } from './lineactions.js';
import { detailsOpen, showDetails } from './details.js';
import { updateStatus } from './statusbar.js';
import { saveSession } from './session.js';
import { addSource, forgetSources } from './tabsources.js';
import { renderToolbar, renderToggles } from './sourcechips.js';

const PROGRESS_MS = 200;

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
  setText($('#st-progress'), tab ? progressText(tab.progress) : '');
}

// A rebuild's progress is written at most every PROGRESS_MS: each new text is laid out and painted
// again, and that paint holds the page up together with the slice of the rebuild next to it.
const showActiveProgress = throttle(() => showProgress(app.active), PROGRESS_MS);

function onStoreChange(tab, kind, fraction) {
  if (kind !== 'progress' && kind !== 'view') return;
  tab.progress = kind === 'progress' ? fraction : null;
  if (tab === app.active && kind === 'progress') showActiveProgress();
  else if (tab === app.active) showProgress(tab);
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
  app.renderTabs();
  saveSession();
  return tab;
}

export function closeTab(tab) {
  const at = app.tabs.indexOf(tab);
  if (at < 0) return;
  forgetSources(tab);
  tab.root.remove();
  tab.view.dispose();
  app.tabs.splice(at, 1);
  if (app.active === tab) activateTab(app.tabs[at] ?? app.tabs[app.tabs.length - 1] ?? null);
  app.renderTabs();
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
  app.renderTabs();
  updateStatus();
}

export function cycleTab(step) {
  const n = app.tabs.length;
  if (n === 0) return;
  const at = app.tabs.indexOf(app.active);
  activateTab(app.tabs[(((at < 0 ? 0 : at + step) % n) + n) % n]);
}
