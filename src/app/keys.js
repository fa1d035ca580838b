// The window's keyboard shortcuts: one handler for the whole document, off while a dialog is open.
import { $ } from '../view/dom.js';
import { toast } from '../view/toasts.js';
import { formatNumber } from '../model/numbers.js';
import { validFontSize, DEFAULT_FONT_PX } from '../view/viewgeometry.js';
import { app } from './state.js';
import { closeTab, cycleTab } from './tabrecords.js';
import { renderToolbar } from './sourcechips.js';
import { clearTab, toggleWrap } from './toolbar.js';
import { openDialog, newTabKind, openLocalFiles } from './opening.js';
import { updateStatus } from './statusbar.js';
import { saveUi } from './sidebar.js';
import { focusFilter } from './filterbar.js';
import { focusSearch, findNext } from './search.js';
import { nextError, nextBookmark, gotoLine } from './navigate.js';
import { showDetails, hideDetails, detailsOpen } from './details.js';
import { copyText } from '../view/clipboard.js';
import { selectedText } from './lineactions.js';

const COPY_TOAST_MS = 1200;

// The shortcut a key press means, or null. `inField`: the focus is in an input, text area or
// select; `onControl`: it is on a button, link or other control that Enter presses. WebKitGTK
// reports Ctrl+Shift+Tab with key "Unidentified", so Tab is matched by code.
export function shortcutOf(e, inField, onControl = false) {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = typeof e.key === 'string' && e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl) {
    const global = ctrlGlobal(key, e);
    if (global) return global;
    const tabKey = ctrlTab(key, e.shiftKey);
    if (tabKey) return tabKey;
    if (!inField && key === 'c') return 'copy';
    if (!inField && key === 'a') return 'select-all';
    return null;
  }
  if (e.altKey && (key === 'z' || e.code === 'KeyZ')) return 'wrap';
  if (e.altKey) return null;
  const fkey = { F3: e.shiftKey ? 'find-prev' : 'find-next', F2: e.shiftKey ? 'bookmark-prev' : 'bookmark-next' }[key];
  if (fkey) return fkey;
  if (inField) return null;
  if (key === 'Enter' && onControl) return null;
  return { End: 'follow', Home: 'home', Enter: 'details', Escape: 'escape' }[key] ?? null;
}

function ctrlGlobal(key, e) {
  if (e.code === 'Tab' || key === 'Tab') return e.shiftKey ? 'prev-tab' : 'next-tab';
  if (key === 't') return 'open-dialog';
  if (key === 'o') return 'open-files';
  if (key === 'w') return 'close-tab';
  if (key === '=' || key === '+') return 'font-up';
  if (key === '-') return 'font-down';
  if (key === '0') return 'font-reset';
  return null;
}

function ctrlTab(key, shift) {
  if (key === 'f') return shift ? 'focus-filter' : 'focus-search';
  if (key === 'e') return shift ? 'prev-error' : 'next-error';
  return { g: 'goto-line', k: 'clear', b: 'bookmark' }[key] ?? null;
}

// Shortcuts that work without an active tab.
const NO_TAB_NEEDED = new Set(['open-dialog', 'open-files', 'close-tab', 'next-tab', 'prev-tab', 'font-up', 'font-down', 'font-reset']);

export function nextFontSize(current, action) {
  const size = validFontSize(current);
  if (action === 'font-reset') return DEFAULT_FONT_PX;
  return validFontSize(size + (action === 'font-up' ? 1 : -1));
}

function changeFont(action) {
  saveUi((u) => ({ fontSize: nextFontSize(u.fontSize, action) }));
}

// The toast follows a write that succeeded; copyText reports a refused one.
// A character selection within one line copies its characters; one over several lines copies
// those lines whole, as many as the status bar counts selected.
async function copySelection(tab) {
  const ts = tab.view.textSel;
  const chars = ts && ts.a.id === ts.b.id ? tab.view.getSelectedText() : null;
  if (chars) {
    if (await copyText(chars)) toast(`Copied ${formatNumber(chars.length)} characters`, '', COPY_TOAST_MS);
    return;
  }
  const lines = tab.view.selectedIds().length;
  if (await copyText(selectedText(tab, false))) toast(`Copied ${formatNumber(lines)} line(s)`, '', COPY_TOAST_MS);
}

function selectAll(tab) {
  const n = tab.view.length();
  if (n === 0) return;
  tab.view.sel = { anchor: tab.store.viewId(0), focus: tab.store.viewId(n - 1) };
  tab.view.textSel = null;
  tab.view.invalidate();
  updateStatus();
}

function escape(tab) {
  if (detailsOpen()) {
    hideDetails();
    return;
  }
  tab.view.sel = null;
  tab.view.textSel = null;
  tab.view.currentMatch = null;
  tab.view.invalidate();
  updateStatus();
}

function toggleBookmark(tab) {
  if (tab.view.sel) tab.bookmarks.toggle(tab.view.sel.focus);
}

const ACTIONS = {
  'open-dialog': () => openDialog(newTabKind()),
  'open-files': () => openLocalFiles(),
  'close-tab': () => app.active && closeTab(app.active),
  'next-tab': () => cycleTab(1),
  'prev-tab': () => cycleTab(-1),
  'font-up': () => changeFont('font-up'),
  'font-down': () => changeFont('font-down'),
  'font-reset': () => changeFont('font-reset'),
  'focus-search': () => focusSearch(),
  'focus-filter': () => focusFilter(),
  'find-next': () => findNext(1),
  'find-prev': () => findNext(-1),
  'next-error': () => nextError(1),
  'prev-error': () => nextError(-1),
  'goto-line': () => gotoLine(),
  clear: (tab) => clearTab(tab),
  bookmark: (tab) => toggleBookmark(tab),
  'bookmark-next': () => nextBookmark(1),
  'bookmark-prev': () => nextBookmark(-1),
  wrap: () => toggleWrap(),
  copy: (tab) => copySelection(tab),
  'select-all': (tab) => selectAll(tab),
  follow: (tab) => {
    tab.view.setFollow(true);
    renderToolbar();
  },
  // Scrolled first: when the whole log fits, the top is also the end, which would follow again.
  home: (tab) => {
    tab.view.scrollTo(0);
    tab.view.setFollow(false);
    renderToolbar();
  },
  details: (tab) => showDetails(tab),
  escape: (tab) => escape(tab),
};

function inField(target) {
  return target instanceof Element && !!target.closest('input, textarea, select');
}

// Controls whose own action Enter runs.
const ENTER_CONTROLS = 'button, a[href], summary, [contenteditable]:not([contenteditable="false"]), '
  + '[role="button"], [role="link"], [role="menuitem"], [role="tab"], [role="checkbox"], [role="switch"]';

function onControl(target) {
  return target instanceof Element && !!target.closest(ENTER_CONTROLS);
}

function hasCopy(tab) {
  return !!tab.view.getSelectedText() || !!tab.view.sel;
}

export function onKeyDown(e) {
  if ($('#modal-root').childElementCount > 0) return;
  const action = shortcutOf(e, inField(e.target), onControl(e.target));
  if (!action) return;
  const tab = app.active;
  if (!tab && !NO_TAB_NEEDED.has(action)) return;
  if (action === 'copy' && !hasCopy(tab)) return;
  if (action !== 'escape') {
    e.preventDefault();
    e.stopPropagation();
  }
  ACTIONS[action](tab);
}
