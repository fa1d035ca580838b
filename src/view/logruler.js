// The log view's overview ruler beside its rows: drawn at a tick when something it shows
// changed, and a press on it scrolls there. Functions of the LogView it belongs to.

import { drawOverviewRuler } from './overviewruler.js';

export const RULER_MS = 700;
export const RULER_TIP = 'Overview: errors, warnings, search hits, bookmarks';

export function cssVar(el, name, fallback) {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v || fallback;
}

export function onRulerPress(view, e) {
  if (e.button !== 0) return;
  e.preventDefault();
  const n = view.length();
  const rect = view.ruler.getBoundingClientRect();
  if (n === 0 || rect.height <= 0) return;
  const fraction = Math.min(1, Math.max(0, (e.clientY - rect.top) / rect.height));
  view.scrollToIndex(Math.min(n - 1, Math.floor(fraction * n)), 'center');
}

export function drawRulerIfDue(view) {
  if (!view._rulerDirty || !view.store || view._disposed || view.ruler.clientHeight === 0) return;
  view._rulerDirty = false;
  drawRuler(view);
}

function drawRuler(view) {
  drawOverviewRuler(view.ruler, {
    store: view.store,
    n: view.length(),
    hits: view.opts.getHits ? view.opts.getHits() : [],
    bookmarks: view._bookmarks(),
    top: view.top,
    onScreen: view.wrap ? Math.max(1, view._fullyShown) : view.visibleRows,
    colour: (name, fallback) => cssVar(view.root, name, fallback),
  });
}
