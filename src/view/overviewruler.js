// The log view's overview ruler: where in the whole view the warnings and errors, the search
// hits and the bookmarks lie, and which part is on screen, painted on one canvas. Reads the store
// by index; touches no DOM but the canvas it is given.
import { lowerBound } from '../model/lowerbound.js';

const RULER_SAMPLE_LINES = 200000;
// Per canvas, the level marks of the view last drawn: they do not move with the scroll position,
// so a scroll redraws the hits and the window over them without sampling the view again.
const levelCache = new WeakMap();

// `view`: the store, its view's length n, the search's hits (ascending ids), the bookmarks (a set
// of ids), the first line on screen, the rows on screen and colour(cssName, fallback).
export function drawOverviewRuler(canvas, view) {
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, w, h);
  const { store, n, colour } = view;
  if (n === 0) return;
  drawLevelMarks(ctx, levelMarks(canvas, store, n, h), w, h, colour('--warn', '#d29922'), colour('--err', '#f85149'));
  ctx.fillStyle = colour('--search', '#e3b341');
  drawSearchMarks(ctx, store, view.hits, n, h);
  ctx.fillStyle = colour('--accent', '#58a6ff');
  drawBookmarkMarks(ctx, store, view.bookmarks, n, w, h);
  ctx.fillStyle = 'rgba(128,128,128,0.18)';
  ctx.fillRect(0, Math.floor((view.top / n) * h), w, Math.max(3, (view.onScreen / n) * h));
}

// The view's lines change only with a new view (generation), a reprocess or clear (version), an
// append or a trim (the ids at either end).
function levelMarks(canvas, store, n, h) {
  const key = `${store.version}|${store.generation}|${store.firstId}|${store.nextId}|${n}|${h}`;
  const cached = levelCache.get(canvas);
  if (cached && cached.store === store && cached.key === key) return cached.marks;
  const marks = sampleLevels(store, n, h);
  levelCache.set(canvas, { store, key, marks });
  return marks;
}

function sampleLevels(store, n, h) {
  const marks = new Uint8Array(h + 1);
  const step = Math.max(1, Math.floor(n / RULER_SAMPLE_LINES));
  for (let i = 0; i < n; i += step) {
    const id = store.viewId(i);
    const e = store.entryOf(id);
    if (e === undefined) continue;
    const level = store.entryLevel(e);
    if (level < 4 || store.entryStart(e) !== id) continue;
    const y = Math.floor((i / n) * h);
    if (level > marks[y]) marks[y] = level;
  }
  return marks;
}

function drawLevelMarks(ctx, marks, w, h, warnColour, errColour) {
  for (const [level, fill] of [[4, warnColour], [5, errColour]]) {
    ctx.fillStyle = fill;
    for (let y = 0; y < h; y++) if (marks[y] === level) ctx.fillRect(w - 5, y, 5, 2);
  }
}

// Hits and view are both ascending: after each mark, skip every hit that would land on the
// same pixel row, so a million hits cost one look-up per row of the ruler.
function drawSearchMarks(ctx, store, searchHits, n, h) {
  const hits = Array.isArray(searchHits) ? searchHits : [];
  let k = 0;
  while (k < hits.length) {
    const i = store.indexOfId(hits[k]);
    if (i >= n) break;
    const y = Math.floor((i / n) * h);
    ctx.fillRect(0, y, 5, 2);
    const nextRow = Math.ceil(((y + 1) * n) / h);
    if (nextRow >= n) break;
    k = lowerBound(hits, store.viewId(nextRow), k + 1);
  }
}

function drawBookmarkMarks(ctx, store, bookmarks, n, w, h) {
  for (const id of bookmarks) {
    if (!store.isVisible(id)) continue;
    const y = Math.floor((store.indexOfId(id) / n) * h);
    ctx.fillRect(0, y - 1, w, 3);
  }
}
