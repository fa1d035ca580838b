// The toolbar over the active tab: its switches (follow, group, JSON, wrap, source stripes), Clear,
// the details pane and adding a source, and the open buttons beside the tab strip.
import { $, $$ } from '../view/dom.js';
import { app } from './state.js';
import { toggleDetails } from './details.js';
import { updateStatus } from './statusbar.js';
import { saveSession } from './session.js';
import { wireTabStrip } from './tabstrip.js';
import { renderToolbar } from './sourcechips.js';
import { newTabKind, openDialog, addSourceDialog } from './opening.js';

export function clearTab(tab) {
  tab.store.clear();
  tab.bookmarks.clear();
  tab.view.sel = null;
  tab.view.textSel = null;
  tab.view.currentMatch = null;
  tab.hits = [];
  tab.hitScan = -1;
  tab.view.refresh(true);
  updateStatus();
}

export function toggleWrap() {
  const tab = app.active;
  if (!tab) return;
  tab.view.setWrap(!tab.view.wrap);
  renderToolbar();
  saveSession();
}

// The rebuild numbers the buffered lines again from the start, one new line for each old one,
// so the line selection, the character selection and the current match move with that shift to
// stay on the lines the user chose. They are held back while the rebuild starts (its view changes
// would scroll to the old ids). A rebuild queued behind a running one numbers the lines later,
// from a state not known now: they are cleared rather than left naming other lines.
function rebuildStore(tab, change) {
  const { store, view } = tab;
  tab.bookmarks.clear();
  change(store);
  const version = store.version;
  const firstBefore = store.firstId;
  const marks = takeMarks(view);
  store.reprocess();
  if (store.version !== version) putMarks(view, marks, firstBefore - store.firstId);
  view.refresh(true);
  updateStatus();
}

function takeMarks(view) {
  const marks = { sel: view.sel, textSel: view.textSel, currentMatch: view.currentMatch };
  view.sel = null;
  view.textSel = null;
  view.currentMatch = null;
  return marks;
}

function putMarks(view, { sel, textSel, currentMatch }, shift) {
  const move = (id) => id - shift;
  if (sel) view.sel = { anchor: move(sel.anchor), focus: move(sel.focus) };
  if (textSel) view.textSel = { a: { ...textSel.a, id: move(textSel.a.id) }, b: { ...textSel.b, id: move(textSel.b.id) } };
  if (currentMatch) view.currentMatch = { ...currentMatch, id: move(currentMatch.id) };
}

export function toggleFollow(tab) {
  tab.view.setFollow(!tab.view.follow);
  renderToolbar();
}

const TOOLBAR = {
  'tb-follow': (tab) => toggleFollow(tab),
  'tb-group': (tab) => {
    rebuildStore(tab, (store) => { store.group = !store.group; });
    renderToolbar();
    saveSession();
  },
  'tb-json': (tab) => {
    rebuildStore(tab, (store) => { store.json = !store.json; });
    tab.view.invalidate();
    renderToolbar();
    saveSession();
  },
  'tb-wrap': () => toggleWrap(),
  'tb-src': (tab) => {
    tab.view.showSource = !tab.view.showSource;
    tab.view.invalidate();
    renderToolbar();
  },
  'tb-details': (tab) => toggleDetails(tab),
  'tb-clear': (tab) => clearTab(tab),
  'tb-addsrc': (tab) => addSourceDialog(tab),
};

export function wireToolbar() {
  for (const [id, action] of Object.entries(TOOLBAR)) {
    $(`#${id}`).addEventListener('click', () => {
      if (app.active) action(app.active);
    });
  }
  for (const button of $$('[data-open]')) button.addEventListener('click', () => openDialog(button.dataset.open));
  wireTabStrip();
  $('#btn-newtab').addEventListener('click', () => openDialog(newTabKind()));
}

