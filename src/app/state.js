// The page's application object, shared by its modules and reachable as window.app for
// automation. Its state comes first; its operations are declared below and filled in once, by
// start() in app/start.js (the modules that do them sit above this one).
export const app = {
  settings: null,
  rulesRaw: [],
  rules: null,
  tabs: [],
  active: null,
  // source id -> {tab, slot}
  srcIndex: new Map(),
  lastDockerHost: null,
  lastCluster: null,
  lastNamespace: null,
  lastRemoteDir: null,
  // Filled by the entry module (openSource, connections, pasteOcLogin, rules, filterDialog,
  // settings, help, sftpBrowser); what is missing does nothing.
  dialogs: {},

  // ---- operations (null until start() runs)
  // Settings: take the back end's settings view; queue a change to settings.json.
  applySettings: null,
  saveSettings: null,
  // Highlight rules: save and show a new list; compile the saved list again.
  setRules: null,
  refreshRules: null,
  // The look from the settings' "ui" part, on every tab.
  applyUi: null,
  renderSidebar: null,
  // A source's state from the back end; a new login for a cluster.
  onStatus: null,
  relogin: null,
  // Tabs and sources; redrawing the tab strip and the toolbar's chips and switches.
  openSpecs: null,
  openLocalFiles: null,
  createTab: null,
  activateTab: null,
  renderTabs: null,
  renderToolbar: null,
  // Moving through the active tab's lines.
  findNext: null,
  nextError: null,
  nextBookmark: null,
  gotoLine: null,
  showInFullLog: null,
  showDetails: null,
  // Line actions, filter and session.
  exportLines: null,
  addHighlight: null,
  renderFilterBar: null,
  applyFilter: null,
  flushSession: null,
};

export function ui() {
  const value = app.settings?.ui;
  return value && typeof value === 'object' ? value : {};
}

// The back end's bridge, looked up at each use so tests can wrap its members.
export const api = () => window.api;
