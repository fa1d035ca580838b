// The page's entry module: the dialogs join the application object, then the application starts.
import { app } from './app/state.js';
import { start } from './app/start.js';
import { connectionsDialog } from './dialogs/connections.js';
import { pasteOcLogin } from './dialogs/login.js';
import { openSourceDialog } from './dialogs/opensource.js';
import { rulesDialog } from './dialogs/ruleseditor.js';
import { filterDialog } from './dialogs/advancedfilter.js';
import { settingsDialog } from './dialogs/settings.js';
import { helpDialog } from './dialogs/help.js';
import { sftpBrowser } from './dialogs/sftpbrowser.js';

Object.assign(app.dialogs, {
  openSource: (kind, options) => openSourceDialog(app, kind, options),
  connections: (focus) => connectionsDialog(app, focus),
  pasteOcLogin: (clusterId) => pasteOcLogin(app, { clusterId: clusterId ?? null }),
  rules: () => rulesDialog(app),
  filterDialog,
  settings: () => settingsDialog(app),
  help: () => helpDialog(),
  sftpBrowser: (host, from) => sftpBrowser(app, host, from),
});

start();
