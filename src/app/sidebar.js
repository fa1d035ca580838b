// The side bar: favorites (saved tab layouts) and connections, and its buttons.
import { h, $ } from '../view/dom.js';
import { contextMenu } from '../view/menu.js';
import { errorToast } from '../view/toasts.js';
import { icon } from '../view/icons.js';
import { app } from './state.js';
import { describeSpec, savedTabOptions, favoriteRef } from '../model/tabmodel.js';
import { sshProfiles, clusterProfiles } from '../model/connmodel.js';
import { favorites, renameFavorite, updateFavorite, deleteFavorite } from './favorites.js';
import { createTab } from './tabrecords.js';

const NO_FAVORITES = 'Right-click a tab → Save to Favorites, or tick “Save to Favorites” when opening.';

export function openFavorite(fav) {
  try {
    return createTab({ ...savedTabOptions(fav), name: typeof fav.name === 'string' ? fav.name : '' });
  } catch (e) {
    errorToast(`This favorite cannot be opened: ${e.message}`);
    return null;
  }
}

function favoriteMenu(e, fav, ref) {
  e.preventDefault();
  contextMenu(e.clientX, e.clientY, [
    { label: 'Open', action: () => openFavorite(fav) },
    { label: 'Rename…', action: () => renameFavorite(fav, ref) },
    { label: 'Update from current tab', disabled: !app.active, action: () => updateFavorite(fav, ref) },
    '-',
    { label: 'Delete', action: () => deleteFavorite(ref) },
  ]);
}

function favoriteItem(fav, ref) {
  const specs = Array.isArray(fav.specs) ? fav.specs.filter((s) => s && typeof s === 'object') : [];
  const sub = specs.length > 1 ? `${specs.length} sources` : specs.length ? describeSpec(specs[0], app.settings) : '';
  return h('div', {
    class: 'side-item',
    title: specs.map((s) => describeSpec(s, app.settings)).join('\n'),
    onclick: () => openFavorite(fav),
    oncontextmenu: (e) => favoriteMenu(e, fav, ref),
  }, h('div', null, icon('star', 'lead'), String(fav.name ?? '')), h('div', { class: 'sub' }, sub));
}

function connectionItems(settings) {
  const ssh = sshProfiles(settings);
  const clusters = clusterProfiles(settings);
  const open = (side) => () => app.dialogs.connections?.(side);
  return [
    ...ssh.map((p) => h('div', { class: 'side-item', title: `${p.username ?? ''}@${p.host ?? ''}`, onclick: open('ssh') }, icon('remote', 'lead'), String(p.name ?? ''))),
    ...clusters.map((c) => h('div', { class: 'side-item', onclick: open('cluster') }, icon('cluster', 'lead'), String(c.name ?? ''))),
  ];
}

export function renderSidebar() {
  const stored = favorites(app.settings);
  const items = stored.flatMap((f, at) => (f && typeof f === 'object' ? [favoriteItem(f, favoriteRef(stored, at))] : []));
  $('#favorites').replaceChildren(...(items.length ? items : [h('div', { class: 'side-empty' }, NO_FAVORITES)]));
  const conns = connectionItems(app.settings);
  $('#conn-list').replaceChildren(...(conns.length ? conns : [h('div', { class: 'side-empty' }, 'No connections yet')]));
}

// A change of the `ui` block, computed at its turn in the save queue, then applied.
export function saveUi(change) {
  return app.saveSettings((s) => ({ ui: { ...(s.ui ?? {}), ...change(s.ui ?? {}) } }))
    .then(() => app.applyUi(), (e) => errorToast(e.message));
}

export function wireSidebar() {
  $('#btn-connections').addEventListener('click', () => app.dialogs.connections?.());
  $('#btn-rules').addEventListener('click', () => app.dialogs.rules?.());
  $('#btn-settings').addEventListener('click', () => app.dialogs.settings?.());
  $('#btn-help').addEventListener('click', () => app.dialogs.help?.());
  $('#btn-theme').addEventListener('click', () => saveUi((u) => ({ theme: u.theme === 'light' ? 'dark' : 'light' })));
  $('#btn-sidebar').addEventListener('click', () => saveUi((u) => ({ sidebar: u.sidebar === false }))
    .then(() => app.active?.view.layout()));
}
