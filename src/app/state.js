// The page's application object, shared by its modules and reachable as window.app for
// automation. Its operations are attached by app.js.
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
};

export function ui() {
  const value = app.settings?.ui;
  return value && typeof value === 'object' ? value : {};
}

// The back end's bridge, looked up at each use so tests can wrap its members.
export const api = () => window.api;
