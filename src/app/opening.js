// Opening sources: the open-source dialog for a new tab or for more sources in a tab, the native
// file chooser, and the specs a dialog, a favorite or a drop hands over.
import { errorToast } from '../view/toasts.js';
import { app, ui, api } from './state.js';
import { liveSpecs, kindOf, fileSpec } from '../model/tabmodel.js';
import { saveSession } from './session.js';
import { addFavorite } from './favorites.js';
import { createTab } from './tabrecords.js';
import { addSource } from './tabsources.js';

export function newTabKind() {
  return kindOf(app.active ? app.active.specs[0] : null);
}

// The open-source dialog answers {specs, mode, tabName, favorite}, or null when cancelled. Until
// it is there, a local file is opened through the native file chooser.
async function runSourceDialog(kind, options) {
  if (app.dialogs.openSource) return app.dialogs.openSource(kind, options);
  if (kind === 'localfile' && !options.addTo) await openLocalFiles();
  return null;
}

export async function openDialog(kind) {
  const result = await runSourceDialog(kind, {});
  if (result) await openSpecs(result.specs, result.mode, result.tabName, result.favorite);
}

export async function addSourceDialog(tab) {
  const result = await runSourceDialog(kindOf(liveSpecs(tab)[0]), { addTo: tab, title: 'Add source to tab' });
  if (!result || !app.tabs.includes(tab)) return;
  for (const spec of result.specs) addSource(tab, spec);
  if (result.favorite) await addFavorite(tab);
  saveSession();
}

export async function openSpecs(specs, mode = 'merge', tabName = '', favorite = false) {
  const list = Array.isArray(specs) ? specs : [];
  const tabs = mode === 'separate' && list.length > 1
    ? list.map((spec) => createTab({ specs: [spec] }))
    : [createTab({ name: tabName, specs: list })];
  // One after another: each favorite is saved before the next prompt opens.
  if (favorite) for (const tab of tabs) await addFavorite(tab);
  return tabs;
}

async function chosenPaths() {
  try {
    return await api().call('dialog:openFiles');
  } catch (e) {
    errorToast(e.message);
    return null;
  }
}

export async function openLocalFiles(paths) {
  const list = paths === undefined ? await chosenPaths() : paths;
  if (!Array.isArray(list)) return [];
  return list.filter((p) => typeof p === 'string' && p !== '')
    .map((path) => createTab({ specs: [fileSpec(path, ui().fileTail)] }));
}
