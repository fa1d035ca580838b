// Moves through the active tab other than by search: to the next error entry or bookmark, to a
// line number, and back to a line in the unfiltered log.
import { $ } from '../view/dom.js';
import { promptBox } from '../view/modal.js';
import { toast } from '../view/toasts.js';
import { app } from './state.js';
import { newFilter } from '../model/tabmodel.js';
import { formatNumber } from '../model/numbers.js';
import { LV } from '../model/presets.js';
import { saveSession } from './session.js';
import { renderFilterBar, applyFilterNow } from './filterbar.js';

const CENTRE_DELAY_MS = 30;

function selectAndCentre(tab, id) {
  tab.view.setFollow(false);
  tab.view.select(id, false);
  tab.view.scrollToId(id, 'center');
}

function startsError(store, id) {
  const e = store.entryOf(id);
  return e !== undefined && store.entryLevel(e) === LV.ERROR && store.entryStart(e) === id;
}

// The view position of the next line in direction dir that passes `test`, or -1; no wrap.
function stepTo(tab, dir, test) {
  const { store, view } = tab;
  const n = store.viewLength();
  let i;
  if (view.sel) i = store.indexOfId(view.sel.focus);
  else i = dir > 0 ? view.top - 1 : Math.min(n, view.top + view.visibleRows);
  for (i += dir; i >= 0 && i < n; i += dir) if (test(store.viewId(i))) return i;
  return -1;
}

function moveTo(tab, dir, test) {
  if (tab.store.viewLength() === 0) return;
  const i = stepTo(tab, dir, test);
  if (i < 0) toast('No more');
  else selectAndCentre(tab, tab.store.viewId(i));
}

export function nextError(dir) {
  const tab = app.active;
  if (tab) moveTo(tab, dir, (id) => startsError(tab.store, id));
}

export function nextBookmark(dir) {
  const tab = app.active;
  if (!tab) return;
  if (tab.bookmarks.size === 0) {
    toast('No bookmarks — Ctrl+B or click the gutter to add one');
    return;
  }
  moveTo(tab, dir, (id) => tab.bookmarks.has(id));
}

// The line number typed, or null for anything that is no positive decimal number.
export function lineNumberOf(answer) {
  const text = String(answer ?? '').trim();
  if (!/^\d+$/.test(text)) return null;
  const n = Number(text);
  return n >= 1 ? n : null;
}

// Why a line number has no row, or null when it has one.
function missingLineText(store, id) {
  const number = formatNumber(id + 1);
  if (id < store.firstId) return `Line ${number} was dropped from the buffer (its limit) — jumping to the oldest line`;
  if (id > store.lastId) return `Line ${number} is past the end — jumping to the last line`;
  return store.isVisible(id) ? null : 'Line is hidden by the filter — jumping to nearest';
}

export async function gotoLine() {
  const tab = app.active;
  if (!tab) return;
  const { store } = tab;
  const answer = await promptBox('Go to line', `Line number (${formatNumber(store.firstId + 1)} – ${formatNumber(store.lastId + 1)})`);
  const n = lineNumberOf(answer);
  if (n === null || !app.tabs.includes(tab)) return;
  const id = n - 1;
  const note = missingLineText(store, id);
  if (note) toast(note);
  const size = store.viewLength();
  if (size === 0) return;
  const i = Math.min(store.indexOfId(id), size - 1);
  selectAndCentre(tab, store.viewId(i));
}

export function showInFullLog(tab, id) {
  tab.filter = newFilter();
  renderFilterBar(tab);
  applyFilterNow(tab);
  tab.view.setFollow(false);
  tab.view.select(id, false);
  setTimeout(() => {
    tab.view.scrollToId(id, 'center');
    tab.view.invalidate();
  }, CENTRE_DELAY_MS);
  saveSession();
}

const NAV_BUTTONS = {
  'nav-next-err': () => nextError(1),
  'nav-prev-err': () => nextError(-1),
  'nav-next-bm': () => nextBookmark(1),
  'nav-prev-bm': () => nextBookmark(-1),
};

export function wireNavigation() {
  for (const [id, action] of Object.entries(NAV_BUTTONS)) $(`#${id}`).addEventListener('click', action);
}
