// The application's start: the operations of the application object, the back end's events (lines,
// source states, questions to the user, the window closing), dropped files and the `ui` block.
// The dialogs are not known here: the entry module fills `app.dialogs` before the start.
import { $ } from '../view/dom.js';
import { alertBox, confirmBox, promptBox } from '../view/modal.js';
import { errorToast } from '../view/toasts.js';
import { drawIcons } from '../view/icons.js';
import { validFontSize } from '../view/viewgeometry.js';
import { defaultRules } from '../model/presets.js';
import { compileRules, normalizeRules } from '../model/rules.js';
import { readableRules, parseColor, over, toHex } from '../model/contrast.js';
import { app, ui, api } from './state.js';
import { clusterName } from '../model/tabmodel.js';
import { createSaveQueue } from '../model/queues.js';
import { createTab, activateTab } from './tabrecords.js';
import { renderTabs } from './tabstrip.js';
import { renderToolbar } from './sourcechips.js';
import { wireToolbar } from './toolbar.js';
import { openSpecs, openLocalFiles } from './opening.js';
import { renderSidebar, wireSidebar } from './sidebar.js';
import { restoreSession, flushSession } from './session.js';
import { updateStatusThrottled } from './statusbar.js';
import { onKeyDown } from './keys.js';
import { compileTabFilter, renderFilterBar, wireFilterBar } from './filterbar.js';
import { rescanHits, findNext, wireSearchBar } from './search.js';
import { nextError, nextBookmark, gotoLine, showInFullLog, wireNavigation } from './navigate.js';
import { showDetails, wireDetails } from './details.js';
import { wireLineActions, exportLines } from './lineactions.js';
import { addHighlight } from './highlight.js';
import { wireSlowPatterns } from './slowpatterns.js';

const DEFAULT_CLUSTER = { name: 'Local oc (current login)', cli: 'oc', via: 'local', authMode: 'current' };
const AUTH_TOAST_MS = 9000;
const THEME_COLORS_FALLBACK = { dark: ['#1b1e23', '#d7dae0'], light: ['#f6f7f9', '#1f2328'] };

const dirtyTabs = new Set();
let flushFrame = 0;
let tabsDirty = false;
const authNotified = new Set();
let appliedTheme = null;

// ---------------------------------------------------------------- settings, rules, ui

function applySettings(view) {
  app.settings = view;
  renderSidebar();
}

const saveSettings = createSaveQueue({
  current: () => app.settings,
  send: (patch) => api().call('settings:patch', patch),
  apply: (view) => app.applySettings(view),
});

// The backgrounds a row of the view can have in the theme shown: plain, an ERROR and a WARN row.
function rowBackgrounds() {
  const base = parseColor(cssColor('--bg'));
  if (!base) return [];
  const tints = ['--err-bg', '--warn-bg'].map((name) => parseColor(cssColor(name))).filter(Boolean);
  return [base, ...tints.map((tint) => over(tint, base))].map(toHex);
}

// The rules are drawn in colours readable on the theme's rows; they are compiled again when the
// theme changes.
function useRules(list) {
  app.rulesRaw = list;
  app.rules = compileRules(readableRules(list, rowBackgrounds()));
  for (const tab of app.tabs) tab.view.invalidate();
}

// The rules last saved; the built-in ones until the user first saves rules.
function savedRules(settings) {
  return Array.isArray(settings.highlightRules) ? normalizeRules(settings.highlightRules) : app.rulesRaw;
}

// `next`: the new list, or a function of the saved list (computed when the save's turn comes, so
// changes in a row all survive). The views show the rules only once they are saved: after a
// failed save the screen keeps showing what settings.json holds.
async function setRules(next) {
  let list = [];
  const view = await app.saveSettings((settings) => {
    list = normalizeRules(typeof next === 'function' ? next(savedRules(settings)) : next);
    return { highlightRules: list };
  });
  useRules(list);
  return view;
}

// The saved rules compiled again, after the pattern guard switched one off.
function refreshRules() {
  useRules(app.rulesRaw);
}

function cssColor(name) {
  return getComputedStyle(document.body).getPropertyValue(name).trim();
}

function applyTheme(theme) {
  if (theme === appliedTheme) return;
  appliedTheme = theme;
  useRules(app.rulesRaw);
  const [caption, text] = THEME_COLORS_FALLBACK[theme];
  api().setWindowTheme(theme, cssColor('--bg2') || caption, cssColor('--fg') || text);
}

function applyUi() {
  const u = ui();
  const theme = u.theme === 'light' ? 'light' : 'dark';
  document.body.className = u.sidebar === false ? `${theme} no-sidebar` : theme;
  applyTheme(theme);
  for (const tab of app.tabs) {
    tab.view.setFont(validFontSize(u.fontSize));
    tab.view.levelColors = u.levelColors !== false;
    tab.store.maxLines = u.maxLines;
    tab.store.setContinuation(u.contRe);
    tab.view.invalidate();
  }
}

// ---------------------------------------------------------------- incoming events

function flushViews() {
  flushFrame = 0;
  for (const tab of dirtyTabs) {
    if (tab !== app.active) continue;
    tab.view.refresh(false);
    rescanHits(tab, false);
  }
  dirtyTabs.clear();
  if (tabsDirty) {
    tabsDirty = false;
    renderTabs();
  }
  updateStatusThrottled();
}

function routeBatch(batch) {
  const entry = batch ? app.srcIndex.get(batch.id) : undefined;
  if (!entry) return;
  const { tab, slot } = entry;
  const { newErrors: errors } = tab.store.append(slot, batch.lines, batch.marks);
  if (errors > 0 && !tab.restored && (tab !== app.active || document.visibilityState === 'hidden')) {
    tab.unreadErrors += errors;
    tabsDirty = true;
  }
  dirtyTabs.add(tab);
  if (!flushFrame) flushFrame = requestAnimationFrame(flushViews);
}

function notifyAuth(clusterId) {
  if (authNotified.has(clusterId)) return;
  authNotified.add(clusterId);
  const name = clusterName(clusterId, app.settings, 'OpenShift cluster');
  errorToast(`${name}: the login token has expired. Click 🔑 on the source to log in again.`, AUTH_TOAST_MS);
}

// A state that arrives after the user stopped the source belongs to the stopped run.
function onStatus(status) {
  const entry = status ? app.srcIndex.get(status.id) : undefined;
  if (!entry) return;
  const { tab, slot } = entry;
  if (tab.status[status.id]?.state === 'stopped') return;
  const state = String(status.state);
  const message = typeof status.message === 'string' ? status.message : '';
  tab.status[status.id] = { state, message };
  if (tab === app.active) {
    renderToolbar();
    updateStatusThrottled();
  }
  renderTabs();
  const spec = tab.specs[slot];
  if (state === 'error' && message) errorToast(`${spec.label ?? ''}: ${message}`);
  if (state === 'auth') notifyAuth(spec.clusterId);
}

async function relogin(clusterId) {
  const answer = await app.dialogs.pasteOcLogin?.(clusterId);
  if (answer) authNotified.delete(answer);
}

function askUser(p) {
  const title = String(p.title ?? '');
  const message = String(p.message ?? '');
  if (p.kind === 'hostkey') {
    const danger = p.danger === true;
    return confirmBox(title, message, { ok: danger ? 'Accept new key' : 'Trust host', danger });
  }
  return promptBox(title, message, { password: p.echo !== true });
}

async function onPrompt(p) {
  if (!p || typeof p !== 'object') return;
  let answer;
  try {
    answer = await askUser(p);
  } catch {
    answer = null;
  }
  api().replyPrompt(p.reqId, answer).catch(() => {});
}

function wireDrops() {
  const overlay = $('#drop-overlay');
  api().onFileDrop({
    over: () => { overlay.hidden = false; },
    leave: () => { overlay.hidden = true; },
    drop: (paths) => {
      overlay.hidden = true;
      if (paths.length) openLocalFiles(paths);
    },
  });
}

// ---------------------------------------------------------------- start

// Answers the settings with the default cluster profile when there is none.
async function withDefaultCluster(view) {
  if (Array.isArray(view.clusters) && view.clusters.length) return view;
  try {
    return await api().call('cluster:save', { ...DEFAULT_CLUSTER }, {});
  } catch (e) {
    errorToast(e.message);
    return view;
  }
}

function loadRules() {
  const saved = app.settings?.highlightRules;
  useRules(Array.isArray(saved) ? normalizeRules(saved) : defaultRules());
}

// Each step on its own: a failed one is reported and the start goes on.
function step(fn) {
  try {
    fn();
  } catch (e) {
    errorToast(e.message);
  }
}

// The settings are set only once the last wait is over: from then on the start runs to its end
// in one go, so `app.settings !== null` tells automation that the page has started.
async function boot() {
  let view = null;
  try {
    view = await api().call('settings:get');
  } catch (e) {
    alertBox('Settings could not be read', e.message, true);
  }
  if (view) app.settings = await withDefaultCluster(view);
  step(loadRules);
  step(app.applyUi);
  step(renderSidebar);
  restoreSession();
}

export function start() {
  window.app = app;
  drawIcons();
  Object.assign(app, {
    applySettings,
    saveSettings,
    setRules,
    refreshRules,
    applyUi,
    renderSidebar,
    onStatus,
    relogin,
    openSpecs,
    openLocalFiles,
    createTab,
    activateTab,
    renderTabs,
    renderToolbar,
    findNext,
    nextError,
    nextBookmark,
    gotoLine,
    showInFullLog,
    showDetails,
    exportLines,
    addHighlight,
    renderFilterBar,
    flushSession,
    applyFilter: (tab = app.active) => compileTabFilter(tab),
  });
  api().onLines(routeBatch);
  api().onStatus((status) => app.onStatus(status));
  api().onPrompt(onPrompt);
  api().onWindowClosing(() => flushSession());
  wireDrops();
  wireToolbar();
  wireFilterBar();
  wireSearchBar();
  wireNavigation();
  wireDetails();
  wireLineActions();
  wireSidebar();
  wireSlowPatterns();
  document.addEventListener('keydown', onKeyDown);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushSession();
  });
  window.addEventListener('pagehide', () => flushSession());
  boot();
}
