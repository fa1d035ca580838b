import test from 'node:test';
import assert from 'node:assert/strict';
import {
  editorState, editorFilter, filterStatus, emptyRow, findClash, putPreset, renamePreset, removePreset,
} from '../../src/model/filterpresets.js';

test('the editor reads a filter as rows and answers the filter its rows stand for', () => {
  const state = editorState({
    levels: [5, 4], includes: [{ pattern: 'x', regex: true }, { pattern: '' }], excludes: [{ pattern: 'y', enabled: false }],
    includeMode: 'all', context: 'no', time: { from: 5 },
  });
  assert.deepEqual(state.rows.map((r) => [r.kind, r.pattern, r.enabled]), [['inc', 'x', true], ['inc', '', true], ['exc', 'y', false]]);
  assert.equal(state.context, 0);
  state.rows.push(emptyRow('exc', { pattern: '   ' }));
  state.context = 5000;
  assert.deepEqual(editorFilter(state), {
    levels: [4, 5],
    includes: [{ pattern: 'x', regex: true, caseSensitive: false, enabled: true }],
    excludes: [{ pattern: 'y', regex: false, caseSensitive: false, enabled: false }, { pattern: '   ', regex: false, caseSensitive: false, enabled: true }],
    includeMode: 'all',
    context: 1000,
  });
  const all = editorState({});
  assert.equal(editorFilter(all).levels, null);
  all.levels.clear();
  all.context = -3;
  assert.deepEqual([editorFilter(all).levels, editorFilter(all).context], [[], 0]);
});

test('the status line counts invalid patterns first, then a missing level, then the filters on', () => {
  const status = (rows, levels = [0, 1, 2, 3, 4, 5]) => filterStatus({ rows: rows.map(([kind, pattern, regex = false, enabled = true]) => ({ kind, pattern, regex, caseSensitive: false, enabled })), levels: new Set(levels) });
  const cases = [
    [[['inc', '(', true]], [], { text: '1 pattern is not a valid regular expression and will be ignored.', bad: true }],
    [[['inc', '(', true], ['exc', '[', true, false]], undefined, { text: '2 patterns are not a valid regular expression and will be ignored.', bad: true }],
    [[['inc', '(', false]], [], { text: 'No level is ticked, so nothing will be shown.', bad: true }],
    [[['inc', 'a'], ['inc', 'b', false, false], ['inc', ''], ['exc', 'c']], undefined, { text: '1 include and 1 exclude filter on.', bad: false }],
    [[['inc', 'a'], ['exc', 'c'], ['exc', 'd']], undefined, { text: '1 include and 2 exclude filters on.', bad: false }],
    [[], undefined, { text: '0 include and 0 exclude filters on.', bad: false }],
  ];
  for (const [rows, levels, want] of cases) assert.deepEqual(status(rows, levels), want, JSON.stringify(rows));
});

test('preset list changes: clash, replace in place, rename over another, remove', () => {
  const list = [{ name: 'a' }, { name: 'b' }, { name: 'c' }];
  assert.equal(findClash(list, 'b'), 1);
  assert.equal(findClash(list, 'b', 1), -1);
  assert.equal(findClash(list, 'B'), -1);
  assert.deepEqual(putPreset(list, 1, { name: 'b2' }).map((p) => p.name), ['a', 'b2', 'c']);
  assert.deepEqual(putPreset(list, -1, { name: 'd' }).map((p) => p.name), ['a', 'b', 'c', 'd']);
  assert.deepEqual(list.map((p) => p.name), ['a', 'b', 'c'], 'the stored list is not changed in place');
  const over = renamePreset(list, 2, 'a', 0);
  assert.deepEqual([over.list.map((p) => p.name), over.index], [['b', 'a'], 1]);
  const plain = renamePreset(list, 0, 'z');
  assert.deepEqual([plain.list.map((p) => p.name), plain.index], [['z', 'b', 'c'], 0]);
  assert.deepEqual(removePreset(list, 1).map((p) => p.name), ['a', 'c']);
});
