import test from 'node:test';
import assert from 'node:assert/strict';
import { LogStore } from '../../src/model/logstore.js';
import { batchLines, joinLines, toBatch } from '../../src/model/storebatch.js';

const texts = (st) => Array.from({ length: st.size }, (_, i) => [st.text(st.firstId + i), st.rawText(st.firstId + i)]);

test('a batch handed over in any form gives the store the lines it holds', async (t) => {
  const cases = [
    ['an array with a wide line, an LF inside a line and no strings', ['a', 'wide 😀', 'two\nparts', null, 7], ['a', 'wide 😀', 'two\nparts', '', '7']],
    ['a joined text with empty lines at both ends', { text: '\nmid\n', count: 3, apart: [], apartAt: [] }, ['', 'mid', '']],
    ['wide lines put back in their places', { text: 'a\n\nc\n', count: 4, apart: ['→', '😀'], apartAt: [1, 3] }, ['a', '→', 'c', '😀']],
    ['indices out of order, out of range or not numbers are left out', { text: 'a\nb', count: 2, apart: ['x', 'y', 'z', 'w'], apartAt: [1, 0, 5, 'q'] }, ['a', 'x']],
    ['the count is the text\'s, not the one given', { text: 'a\nb\nc', count: 1, apart: [], apartAt: [] }, ['a', 'b', 'c']],
    ['a count of 0 holds no lines', { text: 'a', count: 0, apart: [], apartAt: [] }, []],
    ['no batch at all', { count: 2 }, []],
    ['missing apart lists', { text: 'a\nb', count: 2 }, ['a', 'b']],
  ];
  for (const [name, given, want] of cases) {
    await t.test(name, () => {
      const st = new LogStore({ group: false });
      assert.equal(st.append(0, given, null).added, want.length);
      assert.deepEqual(texts(st), want.map((w) => [w, w]));
      const batch = toBatch(given);
      assert.deepEqual(batch === null ? [] : batchLines(batch), want);
    });
  }
});

test('an array batch keeps its wide lines out of the joined text', () => {
  const batch = joinLines(['plain', 'é stays', 'wide →', '']);
  assert.deepEqual(batch, { text: 'plain\né stays\n\n', count: 4, apart: ['wide →'], apartAt: [2] });
});

test('lines cut from one batch across chunk borders, trimmed through its middle, read back whole', () => {
  const st = new LogStore({ maxLines: 5000, group: false });
  const lines = Array.from({ length: 9000 }, (_, i) => (i % 1000 === 7 ? `wide ${i} →` : `line ${i}`));
  st.append(0, joinLines(lines), null);
  assert.ok(st.trimmed > 0);
  const first = st.firstId;
  assert.deepEqual(texts(st).map(([t]) => t), lines.slice(first));
  assert.equal(st.textBytes, lines.slice(first).reduce((n, l) => n + l.length, 0));
});
