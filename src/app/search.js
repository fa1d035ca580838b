// The search bar of the active tab, its compiled search, the hit list and the moves between
// matches. Typing is taken into the tab 150 ms after the last input.
import { compilePattern } from '../model/rules.js';
import { $, setText } from '../view/dom.js';
import { throttle } from '../view/debounce.js';
import { toast } from '../view/toasts.js';
import { app } from './state.js';
import { searchCountText } from '../model/filtermodel.js';
import { lineMatches } from '../model/linetexts.js';
import { restartHits, scanHits, hitPlace } from '../model/hitscan.js';
import { lowerBound } from '../model/lowerbound.js';
import { yieldToEventLoop } from '../model/logstore.js';
import { updateStatus } from './statusbar.js';
import { saveSession } from './session.js';
import { detailsOpen, showDetails } from './details.js';
import { addPattern, onActive, toggleSelf } from './filterbar.js';
import { addHighlight } from './highlight.js';

const INPUT_DELAY_MS = 150;
const WRAP_TOAST_MS = 1200;
const KEEP_RIGHT_PX = 80;
const SCAN_COUNT_MS = 200;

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
  tab.compiledSearch = cp && !cp.error ? { re: cp.re, test: cp.test } : null;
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
  setText($('#s-count'), searchCountText({
    compiled: !!tab.compiledSearch,
    total: tab.hits.length,
    cur: cur ? hitPlace(tab.hits, cur.id) : null,
    scanning: (scanning.get(tab) ?? 0) > 0,
  }));
}

// The count while a scan pauses between slices, at most every SCAN_COUNT_MS: each new text is laid
// out and painted again, and that paint holds the page up together with the slice next to it.
const showScanCount = throttle(() => updateSearchCount(app.active), SCAN_COUNT_MS);

// Extends the tab's hit list over lines not examined yet; `full` starts it over.
export function rescanHits(tab, full) {
  const cs = tab.compiledSearch;
  if (!cs) {
    updateSearchCount(tab);
    return;
  }
  if (full) {
    restartHits(tab);
    scanTokens.set(tab, (scanTokens.get(tab) ?? 0) + 1);
  }
  runScan(tab, cs, scanTokens.get(tab) ?? 0, full);
}

// A scan from the start begins in a task of its own: it mostly follows a new view, whose last
// slice of work and paint have used the task already.
async function runScan(tab, cs, token, fromStart) {
  let paused = false;
  const pause = () => {
    if (paused) {
      showScanCount();
      return;
    }
    scanning.set(tab, (scanning.get(tab) ?? 0) + 1);
    paused = true;
    updateSearchCount(tab);
  };
  const stillWanted = () => token === (scanTokens.get(tab) ?? 0) && tab.compiledSearch === cs && app.tabs.includes(tab);
  try {
    if (fromStart) {
      pause();
      await yieldToEventLoop();
      if (!stillWanted()) return;
    }
    await scanHits(tab, cs.test, { onPause: pause, stillWanted });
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

// The hit after view position p (dir 1) or before it (dir −1), wrapping once: { id, wrapped },
// null when there is none, or undefined while the hit scan has not looked far enough yet. The
// hits are complete up to the last line the scan examined.
function hitFrom(tab, p, dir) {
  const { store, hits } = tab;
  const n = store.viewLength();
  const complete = n === 0 || tab.hitScan >= store.viewId(n - 1);
  let k;
  if (dir > 0) {
    k = p < 0 ? 0 : p >= n ? hits.length : lowerBound(hits, store.viewId(p) + 1);
    if (k < hits.length) return { id: hits[k], wrapped: false };
  } else {
    const known = p <= 0 || tab.hitScan >= store.viewId(Math.min(p, n) - 1);
    k = p >= n ? hits.length - 1 : p <= 0 ? -1 : lowerBound(hits, store.viewId(p)) - 1;
    if (known && k >= 0) return { id: hits[k], wrapped: false };
  }
  if (!complete) return undefined;
  if (hits.length === 0) return null;
  return { id: dir > 0 ? hits[0] : hits[hits.length - 1], wrapped: true };
}

// A later move supersedes one still waiting for the hit scan.
let findToken = 0;

// Moves to the next match from the hit list, waiting for the scan where it has not looked yet,
// so that a search over a million lines never walks them in one go.
export async function findNext(dir) {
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
  const token = ++findToken;
  let found;
  for (;;) {
    // The scan takes in what changed since its last pass before the hits are read.
    if ((scanning.get(tab) ?? 0) === 0) rescanHits(tab, false);
    found = hitFrom(tab, startIndex(tab, dir), dir);
    // A hit the view lost since the scan's last pass waits for the next one.
    if (found && !tab.store.isVisible(found.id)) found = undefined;
    if (found !== undefined) break;
    await yieldToEventLoop();
    if (token !== findToken || app.active !== tab || tab.compiledSearch !== cs) return;
  }
  if (found === null) {
    toast('No matches');
    return;
  }
  if (found.wrapped) toast(dir > 0 ? 'Search wrapped to top' : 'Search wrapped to bottom', '', WRAP_TOAST_MS);
  const list = lineMatches(cs.re, displayText(tab.store, found.id));
  gotoMatch(tab, found.id, dir > 0 ? list[0] : list[list.length - 1]);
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
