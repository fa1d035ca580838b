// The sources of the tabs: adding one to a tab, starting, stopping, restarting and removing it in
// its slot, and the index from source id to its tab and slot. The tab strip and the toolbar are
// redrawn through the application object.
import { uid } from '../model/ids.js';
import { createKeyedChain } from '../model/queues.js';
import { liveSpecs, sendableSpec } from '../model/tabmodel.js';
import { app, api } from './state.js';
import { updateStatus } from './statusbar.js';
import { saveSession } from './session.js';

// "src:start" and "src:stop" of one id go out one after another, each after the previous one has
// answered: the back end runs every call as its own task, so a stop sent just before a restart
// could otherwise land after it and end the new run.
const sourceCalls = createKeyedChain();

export function addSource(tab, spec) {
  const own = typeof spec.id === 'string' && spec.id !== '' && !app.srcIndex.has(spec.id);
  const copy = { ...sendableSpec(spec), id: own ? spec.id : uid('src') };
  const slot = tab.specs.length;
  tab.specs.push(copy);
  if (tab.specs.length > 1) tab.view.showSource = true;
  app.srcIndex.set(copy.id, { tab, slot });
  tab.status[copy.id] = { state: 'connecting', message: '' };
  startSource(copy);
  if (tab === app.active) app.renderToolbar();
  app.renderTabs();
  return copy;
}

export function startSource(spec) {
  sourceCalls(spec.id, () => api().call('src:start', sendableSpec(spec))).catch((e) => {
    app.onStatus({ id: spec.id, state: 'error', message: e.message });
  });
}

function sendStop(id) {
  sourceCalls(id, () => api().call('src:stop', id)).catch(() => {});
}

export function stopSource(spec) {
  sendStop(spec.id);
  const entry = app.srcIndex.get(spec.id);
  if (entry) entry.tab.status[spec.id] = { state: 'stopped', message: 'Stopped' };
}

export function restartSource(tab, spec) {
  tab.status[spec.id] = { state: 'connecting', message: '' };
  startSource(spec);
}

export function restartSources(tab) {
  for (const spec of liveSpecs(tab)) restartSource(tab, spec);
  if (tab === app.active) app.renderToolbar();
  app.renderTabs();
}

export function removeSource(tab, spec) {
  sendStop(spec.id);
  app.srcIndex.delete(spec.id);
  delete tab.status[spec.id];
  const slot = tab.specs.indexOf(spec);
  if (slot >= 0) tab.specs[slot] = { ...spec, removed: true };
  if (tab === app.active) {
    app.renderToolbar();
    updateStatus();
  }
  app.renderTabs();
  saveSession();
}

// A closing tab's sources stop, and their ids no longer lead to it.
export function forgetSources(tab) {
  for (const spec of tab.specs) {
    sendStop(spec.id);
    if (app.srcIndex.get(spec.id)?.tab === tab) app.srcIndex.delete(spec.id);
  }
}
