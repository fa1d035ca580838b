// What the user does with shown lines: the line menu, "Exclude lines like this…", and exporting or
// copying lines.
import { $ } from '../view/dom.js';
import { promptBox } from '../view/modal.js';
import { contextMenu, menuBelow } from '../view/menu.js';
import { toast, errorToast } from '../view/toasts.js';
import { app, api } from './state.js';
import { tabTitle, selectedCount } from '../model/tabmodel.js';
import { formatNumber } from '../model/numbers.js';
import {
  excludeLikePattern, shortPiece, joinedLines, exportText, exportFileName,
} from '../model/linetexts.js';
import { copyText } from '../view/clipboard.js';
import { showDetails } from './details.js';
import { addPattern } from './filterbar.js';
import { searchFor } from './search.js';
import { showInFullLog } from './navigate.js';
import { addHighlight } from './highlight.js';

const MAX_PIECE = 500;

export function selectedText(tab, raw) {
  return joinedLines(tab.store, tab.view.selectedIds(), raw);
}

export function entryText(tab, id) {
  const e = tab.store.entryOf(id);
  return joinedLines(tab.store, e === undefined ? [id] : tab.store.entryLineIds(e), true);
}

export async function excludeLike(tab, text) {
  const answer = await promptBox('Exclude lines like this', 'Regex (numbers were generalised — edit as needed):', { value: excludeLikePattern(text) });
  if (!answer || !app.tabs.includes(tab)) return;
  addPattern(tab, 'exc', { pattern: answer, regex: true, caseSensitive: true, enabled: true });
}

// ---------------------------------------------------------------- the line menu

const quiet = (text) => { copyText(text); };

function copyItems(tab, id, piece, chars) {
  const { store } = tab;
  const line = store.line(id);
  const lines = line ? store.entryLineCount(line.e) : 0;
  const n = selectedCount(tab.view.sel, store);
  return [
    { label: n > 1 ? `Copy ${n} lines` : 'Copy line', key: 'Ctrl+C', action: () => quiet(selectedText(tab, false)) },
    piece ? { label: `Copy “${shortPiece(piece)}”`, action: () => quiet(piece) } : null,
    !piece && chars ? { label: `Copy selection (${formatNumber(chars.length)} chars)`, action: () => quiet(chars) } : null,
    line && line.r !== undefined ? { label: 'Copy raw (original JSON)', action: () => quiet(selectedText(tab, true)) } : null,
    lines > 1 ? { label: `Copy entry (${lines} lines)`, action: () => quiet(entryText(tab, id)) } : null,
  ];
}

function lineItems(tab, id) {
  const marked = tab.bookmarks.has(id);
  return [
    { label: marked ? 'Remove bookmark' : 'Bookmark', key: 'Ctrl+B', action: () => tab.bookmarks.toggle(id) },
    { label: 'Show details', key: 'Enter', action: () => showDetails(tab) },
    tab.store.filter ? { label: 'Show in full log (clear filter)', action: () => showInFullLog(tab, id) } : null,
  ];
}

function pieceItems(tab, id, piece) {
  if (!piece) {
    return [
      { label: 'Exclude lines like this…', action: () => excludeLike(tab, tab.store.line(id)?.t ?? '') },
      { label: 'Select text in a line to filter / highlight by it', disabled: true },
    ];
  }
  const short = shortPiece(piece);
  const plain = { pattern: piece, regex: false, caseSensitive: true, enabled: true };
  return [
    { label: `Include “${short}”`, action: () => addPattern(tab, 'inc', { ...plain }) },
    { label: `Exclude “${short}”`, action: () => addPattern(tab, 'exc', { ...plain }) },
    { label: `Highlight “${short}”`, action: () => addHighlight(piece, false, true) },
    { label: `Search for “${short}”`, action: () => searchFor(piece) },
  ];
}

// chars: the character selection's text, '' when there is none.
export function openLineMenu(tab, e, id, chars) {
  const piece = chars && chars.length < MAX_PIECE && !chars.includes('\n') ? chars : '';
  contextMenu(e.clientX, e.clientY, [
    ...copyItems(tab, id, piece, chars), '-', ...lineItems(tab, id), '-', ...pieceItems(tab, id, piece),
  ]);
}

// ---------------------------------------------------------------- export

function idsOf(tab, which) {
  const { store, view } = tab;
  if (which === 'sel') return view.selectedIds();
  const ids = [];
  if (which === 'view') for (let i = 0, n = store.viewLength(); i < n; i++) ids.push(store.viewId(i));
  else for (let id = store.firstId; id <= store.lastId; id++) ids.push(id);
  return ids;
}

// While the buffer is rebuilt (Group, JSON, a new filter) its lines and view are only partly
// there: an export then would offer or write a part of them.
const BUSY = 'Busy: the lines are being rebuilt. Export again when the status bar shows no progress.';

export async function exportLines(tab, which, toClipboard) {
  if (tab.store.rebuilding) {
    errorToast(BUSY);
    return;
  }
  const ids = idsOf(tab, which);
  const text = exportText(tab.store, ids, tab.specs);
  if (toClipboard) {
    if (await copyText(text)) toast(`Copied ${formatNumber(ids.length)} lines`);
    return;
  }
  const name = exportFileName(tabTitle(tab), which === 'view' && !!tab.store.filter);
  let path;
  try {
    path = await api().call('file:export', name, text);
  } catch (e) {
    errorToast(`Export failed: ${e.message}`);
    return;
  }
  if (typeof path === 'string' && path !== '') toast(`Saved ${formatNumber(ids.length)} lines to ${path}`);
}

function exportMenu(tab, button) {
  if (tab.store.rebuilding) {
    menuBelow(button, [{ label: BUSY, disabled: true }]);
    return;
  }
  const selected = selectedCount(tab.view.sel, tab.store);
  menuBelow(button, [
    { label: `Visible lines (${formatNumber(tab.store.viewLength())})`, action: () => exportLines(tab, 'view', false) },
    { label: `Selected lines (${formatNumber(selected)})`, disabled: selected === 0, action: () => exportLines(tab, 'sel', false) },
    { label: `All buffered lines (${formatNumber(tab.store.size)})`, action: () => exportLines(tab, 'all', false) },
    '-',
    { label: 'Copy visible lines to clipboard', action: () => exportLines(tab, 'view', true) },
  ]);
}

export function wireLineActions() {
  $('#tb-export').addEventListener('click', (e) => {
    if (app.active) exportMenu(app.active, e.currentTarget);
  });
}
