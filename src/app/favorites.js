// The favorites (saved tab layouts) in the settings: adding, renaming, updating and deleting one.
// Each change is computed from the settings current when its save's turn comes.
import { promptBox } from '../view/modal.js';
import { toast, errorToast } from '../view/toasts.js';
import { app } from './state.js';
import { favFromTab, tabTitle, favoriteIndex } from '../model/tabmodel.js';

export function favorites(settings) {
  return Array.isArray(settings?.favorites) ? settings.favorites : [];
}

// Saves the favorites list as changed by `change`, computed from the settings current when the
// save's turn comes.
function saveFavorites(change, done) {
  return app.saveSettings((s) => ({ favorites: change([...favorites(s)]) })).then(() => {
    if (done) toast(done);
    return true;
  }, (e) => {
    errorToast(e.message);
    return false;
  });
}

export async function addFavorite(tab) {
  const name = await promptBox('Save to Favorites', 'Name', { value: tabTitle(tab) });
  if (!name) return false;
  const fav = favFromTab(tab, name);
  return saveFavorites((list) => [...list, fav], 'Saved to Favorites');
}

// `ref` (favoriteRef) names the favorite as shown; the list may have changed since.
function changeFavorite(ref, replace) {
  return (list) => {
    const at = favoriteIndex(list, ref);
    if (at >= 0) replace(list, at);
    return list;
  };
}

export async function renameFavorite(fav, ref) {
  const answer = await promptBox('Rename favorite', '', { value: String(fav.name ?? '') });
  if (!answer) return;
  await saveFavorites(changeFavorite(ref, (list, at) => { list[at] = { ...list[at], name: answer }; }));
}

export function updateFavorite(fav, ref) {
  const tab = app.active;
  if (!tab) return;
  const fresh = favFromTab(tab, fav.name);
  saveFavorites(changeFavorite(ref, (list, at) => { list[at] = fresh; }), 'Favorite updated');
}

export function deleteFavorite(ref) {
  saveFavorites(changeFavorite(ref, (list, at) => { list.splice(at, 1); }));
}
