// The search bar of the active tab, its compiled search, the hit list and the moves between
// matches. Typing is taken into the tab 150 ms after the last input.
import { compilePattern } from '../model/rules.js';
import { $, toast } from '../view/ui.js';
import { app } from './state.js';
import { searchCountText } from '../model/filtermodel.js';
import { lineMatches } from '../model/linetexts.js';
import { restartHits, scanHits, hitPlace } from '../model/hitscan.js';
import { updateStatus } from './statusbar.js';
import { saveSession } from './session.js';
import { detailsOpen, showDetails } from './details.js';
import { addPattern, onActive, toggleSelf } from './filterbar.js';
import { addHighlight } from './highlight.js';

const INPUT_DELAY_MS = 150;
const WRAP_TOAST_MS = 1200;
const KEEP_RIGHT_PX = 80;

let searchVersion = 0;
// Per tab: a full rescan of that tab makes its paused scans give up. Another tab's rescan does
// not, or lines scanned by neither would be missing from the hits until more lines arrive.
const scanTokens = new WeakMap();
// The waiting input: the tab it was typed for and its timer.
let pendingInput = null;
// Tabs with a scan paused between slices, for the count's "…".
const scanning = new WeakMap();

export function compileTabSearch(tab) {
  const s = tab.search;
  const cp = s.text ? compilePattern({ pattern: s.text, regex: s.regex, caseSensitive: s.caseSensitive }) : null;
  tab.compiledSearch = cp && !cp.error ? { re: cp.re, test: cp.test, _v: ++searchVersion } : null;
  tab.searchError = cp ? cp.error : null;
  if (tab === app.active) markSearchField(tab);
  tab.view.currentMatch = null;
  rescanHits(tab, true);
  tab.view.invalidate();
}

function markSearchField(tab) {
  $('#s-text').classList.toggle('bad', tab.search.text !== '' && !tab.compiledSearch);
  // Why the pattern is not searched for, as the field's tooltip.
  $('#s-text').title = tab.search.text !== '' ? tab.searchError ?? '' : '';
}

export function updateSearchCount(tab) {
  if (!tab || tab !== app.active) return;
  const cur = tab.view.currentMatch;
  $('#s-count').textContent = searchCountText({
    compiled: !!tab.compiledSearch,
    total: tab.hits.length,
    cur: cur ? hitPlace(tab.hits, cur.id) : null,
    scanning: (scanning.get(tab) ?? 0) > 0,
  });
}

// Extends the tab's hit list over lines not examined yet; `full` starts it over.
export function rescanHits(tab, full) {
  const cs = tab.compiledSearch;
  if (!cs) {
    updateSearchCount(tab);
    return;
  }
  if (full) {
    restartHits(tab);
    tab.view.searchHits = tab.hits;
    scanTokens.set(tab, (scanTokens.get(tab) ?? 0) + 1);
  }
  runScan(tab, cs, scanTokens.get(tab) ?? 0);
}

async function runScan(tab, cs, token) {
  let paused = false;
  try {
    await scanHits(tab, cs.test, {
      onPause: () => {
        if (!paused) scanning.set(tab, (scanning.get(tab) ?? 0) + 1);
        paused = true;
        updateSearchCount(tab);
      },
      stillWanted: () => token === (scanTokens.get(tab) ?? 0) && tab.compiledSearch === cs && app.tabs.includes(tab),
    });
  } finally {
    if (paused) scanning.set(tab, scanning.get(tab) - 1);
  }
  tab.view.markRulerDirty();
  updateSearchCount(tab);
}

// ---------------------------------------------------------------- the bar

export function renderSearchBar(tab = app.active) {
  flushSearchInput();
  if (!tab || tab !== app.active) return;
  $('#s-text').value = tab.search.text;
  $('#s-regex').classList.toggle('on', tab.search.regex);
  $('#s-case').classList.toggle('on', tab.search.caseSensitive);
  markSearchField(tab);
  updateSearchCount(tab);
}

function barSearch() {
  return { text: $('#s-text').value, regex: $('#s-regex').classList.contains('on'), caseSensitive: $('#s-case').classList.contains('on') };
}

export function focusSearch() {
  const field = $('#s-text');
  field.focus();
  field.select();
}

// Takes the bar's search into the tab at once.
export function searchUpdateNow(tab = app.active) {
  if (pendingInput) clearTimeout(pendingInput.timer);
  pendingInput = null;
  if (!tab || !app.tabs.includes(tab)) return;
  const next = barSearch();
  const s = tab.search;
  if (tab.compiledSearch && next.text === s.text && next.regex === s.regex && next.caseSensitive === s.caseSensitive) return;
  tab.search = next;
  compileTabSearch(tab);
  updateSearchCount(tab);
  saveSession();
}

export function onSearchInput() {
  const tab = app.active;
  if (pendingInput) clearTimeout(pendingInput.timer);
  pendingInput = { tab, timer: setTimeout(() => searchUpdateNow(tab), INPUT_DELAY_MS) };
}

// Input typed for one tab reaches it before another tab's search fills the bar.
function flushSearchInput() {
  if (pendingInput) searchUpdateNow(pendingInput.tab);
}

// The line menu's "Search for": the piece in the field as plain text, the case toggle kept.
export function searchFor(text) {
  $('#s-text').value = text;
  $('#s-regex').classList.remove('on');
  onSearchInput();
}

function onSearchKey(e) {
  if (e.key === 'Enter') {
    e.preventDefault();
    searchUpdateNow();
    findNext(e.shiftKey ? -1 : 1);
  } else if (e.key === 'Escape') {
    e.target.value = '';
    onSearchInput();
    app.active?.root.focus({ preventScroll: true });
  }
}

function searchPattern(tab) {
  const s = tab.search;
  return { pattern: s.text, regex: s.regex, caseSensitive: s.caseSensitive, enabled: true };
}

export function wireSearchBar() {
  $('#s-text').addEventListener('input', onSearchInput);
  $('#s-text').addEventListener('keydown', onSearchKey);
  toggleSelf('s-regex', onSearchInput);
  toggleSelf('s-case', onSearchInput);
  $('#s-next').addEventListener('click', () => findNext(1));
  $('#s-prev').addEventListener('click', () => findNext(-1));
  $('#s-tofilter').addEventListener('click', onActive((tab) => {
    if (tab.search.text) addPattern(tab, 'inc', searchPattern(tab));
  }));
  $('#s-highlight').addEventListener('click', onActive((tab) => {
    const s = tab.search;
    if (s.text) addHighlight(s.text, s.regex, s.caseSensitive);
  }));
}

// ---------------------------------------------------------------- moving between matches

const displayText = (store, id) => store.line(id)?.t ?? '';

// The next match inside the current match's line, or null.
function nextInLine(tab, dir) {
  const cur = tab.view.currentMatch;
  if (!cur || !tab.store.isVisible(cur.id)) return null;
  const list = lineMatches(tab.compiledSearch.re, displayText(tab.store, cur.id));
  const k = list.findIndex(([s, e]) => s === cur.start && e === cur.end);
  return k >= 0 ? list[k + dir] ?? null : null;
}

function startIndex(tab, dir) {
  const { store, view } = tab;
  const cur = view.currentMatch;
  if (cur) {
    const p = store.indexOfId(cur.id);
    return store.isVisible(cur.id) || dir < 0 ? p : p - 1;
  }
  if (view.sel) {
    const p = store.indexOfId(view.sel.focus);
    return dir < 0 ? p : p - 1;
  }
  return dir > 0 ? view.top - 1 : Math.min(store.viewLength(), view.top + view.visibleRows);
}

// The view position of the next line in direction dir that passes `test`, wrapping once, or -1.
function walkToMatch(tab, dir, test) {
  const { store } = tab;
  const n = store.viewLength();
  let i = startIndex(tab, dir);
  let wrapped = null;
  for (let step = 0; step < n; step++) {
    i += dir;
    if (i >= n) {
      i = 0;
      wrapped = 'Search wrapped to top';
    } else if (i < 0) {
      i = n - 1;
      wrapped = 'Search wrapped to bottom';
    }
    if (!test(displayText(store, store.viewId(i)))) continue;
    // Told only when the wrap found something: a search that finds nothing says only that.
    if (wrapped) toast(wrapped, '', WRAP_TOAST_MS);
    return i;
  }
  return -1;
}

export function findNext(dir) {
  const tab = app.active;
  if (!tab) return;
  const cs = tab.compiledSearch;
  if (!cs) {
    $('#s-text').focus();
    return;
  }
  const inLine = nextInLine(tab, dir);
  if (inLine) {
    gotoMatch(tab, tab.view.currentMatch.id, inLine);
    return;
  }
  if (tab.store.viewLength() === 0) {
    toast('No matches');
    return;
  }
  const i = walkToMatch(tab, dir, cs.test);
  if (i < 0) {
    toast('No matches');
    return;
  }
  const id = tab.store.viewId(i);
  const list = lineMatches(cs.re, displayText(tab.store, id));
  gotoMatch(tab, id, dir > 0 ? list[0] : list[list.length - 1]);
}

export function gotoMatch(tab, id, [start, end]) {
  const { view } = tab;
  view.setFollow(false);
  view.currentMatch = { id, start, end };
  view.sel = { anchor: id, focus: id };
  view.textSel = null;
  view.scrollToId(id, 'center');
  view.invalidate();
  const x = start * view.charW;
  const left = view.scroller.scrollLeft;
  const width = view.text.clientWidth;
  if (x < left || x > left + width - KEEP_RIGHT_PX) view.scroller.scrollLeft = Math.max(0, x - width / 3);
  updateSearchCount(tab);
  updateStatus();
  if (detailsOpen()) showDetails(tab);
}
