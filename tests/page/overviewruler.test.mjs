import test from 'node:test';
import assert from 'node:assert/strict';
import { LogStore } from '../../src/model/logstore.js';
import { compileFilter } from '../../src/model/rules.js';
import { drawOverviewRuler } from '../../src/view/overviewruler.js';

// A canvas of 10 rows that records the pixel rows of the level marks (the 5-pixel strip at its
// right edge) by colour.
function recordingCanvas() {
  const marks = [];
  const ctx = {
    fillStyle: '',
    clearRect: () => { marks.length = 0; },
    fillRect: (x, y, w) => { if (x === 15 && w === 5) marks.push(`${ctx.fillStyle}@${y}`); },
  };
  return { clientWidth: 20, clientHeight: 10, width: 0, height: 0, getContext: () => ctx, marks };
}

function draw(canvas, store, top = 0) {
  drawOverviewRuler(canvas, { store, n: store.viewLength(), hits: [], bookmarks: new Set(), top, onScreen: 1,
    colour: (name) => name });
  return [...canvas.marks];
}

test('the ruler\'s level marks follow the view, not the scroll position', async () => {
  const store = new LogStore({ group: false });
  store.append(0, ['INFO a', 'WARN b', 'INFO c', 'INFO d', 'ERROR e']);
  const canvas = recordingCanvas();
  assert.deepEqual(draw(canvas, store), ['--warn@2', '--err@8']);
  assert.deepEqual(draw(canvas, store, 3), ['--warn@2', '--err@8'], 'a scroll keeps them');
  await store.setFilter(compileFilter({ levels: [5] }));
  assert.deepEqual(draw(canvas, store), ['--err@0'], 'a new view');
  await store.setFilter(compileFilter({ levels: [4] }));
  assert.deepEqual(draw(canvas, store), ['--warn@0'], 'another view of the same length');
  store.append(0, ['WARN f', 'ERROR g']);
  assert.deepEqual(draw(canvas, store), ['--warn@0', '--warn@5'], 'an append');
  await store.setFilter(null);
  assert.deepEqual(draw(canvas, store), ['--warn@1', '--warn@7', '--err@5', '--err@8'], 'no filter');
  store.clear();
  store.append(0, ['ERROR a', 'INFO b', 'INFO c', 'INFO d', 'INFO e', 'INFO f', 'INFO g']);
  assert.deepEqual(draw(canvas, store), ['--err@0'], 'cleared and filled again to the same ids');
});
