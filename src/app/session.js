// The session: the open tabs, saved in the settings 800 ms after the last change and restored at
// the next start. The tabs save the session, so the restore reaches them through the application
// object (`app.createTab`, `app.activateTab`) rather than by an import.
import { errorToast } from '../view/toasts.js';
import { app } from './state.js';
import { savedTabOf, savedTabOptions } from '../model/tabmodel.js';
import { restoredActive, unopenedEntry, sessionValue } from '../model/sessionmodel.js';

const SAVE_DELAY_MS = 800;

let restored = false;
let asked = false;
let timer = null;
// Saved tabs that could not be opened at this start: kept as they were, where they stood, in
// every save of this run.
const unopened = [];
const reported = new Set();

function reportOnce(message) {
  if (reported.has(message)) return;
  reported.add(message);
  errorToast(message);
}

async function save() {
  timer = null;
  if (!app.settings) return;
  try {
    await app.saveSettings({ session: sessionValue(app.tabs, app.active, unopened, savedTabOf) });
  } catch (e) {
    reportOnce(e.message);
  }
}

export function saveSession() {
  asked = true;
  if (!restored) return;
  clearTimeout(timer);
  timer = setTimeout(save, SAVE_DELAY_MS);
}

// Runs a waiting save now; answers once it has been answered.
export function flushSession() {
  if (timer === null) return Promise.resolve();
  clearTimeout(timer);
  return save();
}

// Answers, per saved tab, the tab opened from it or null.
function restoreTabs(saved) {
  const opened = [];
  for (const entry of saved) {
    try {
      opened.push(app.createTab({ ...savedTabOptions(entry), activate: false, restored: true }));
    } catch (e) {
      unopened.push(unopenedEntry(entry, opened.filter(Boolean)));
      opened.push(null);
      errorToast(`A saved tab could not be opened: ${e.message}`);
    }
  }
  return opened;
}

// Opens the saved tabs unless the user turned that off; only then may the session be saved.
export function restoreSession() {
  const askedBefore = asked;
  try {
    const session = app.settings?.session;
    const saved = session && Array.isArray(session.tabs) ? session.tabs : [];
    if (saved.length && app.settings.ui?.restoreSession !== false) {
      app.activateTab(restoredActive(restoreTabs(saved), session.active) ?? app.active);
    } else {
      app.activateTab(app.active);
    }
  } finally {
    restored = true;
    if (askedBefore) saveSession();
  }
}
