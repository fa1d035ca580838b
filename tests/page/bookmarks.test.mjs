import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Bookmarks } from '../../src/model/bookmarks.js';

test('bookmarks toggle by line id and tell their listener of every change, and only of changes', () => {
  const marks = new Bookmarks();
  let told = 0;
  marks.onChange = () => { told++; };
  marks.clear();
  assert.equal(told, 0, 'clearing no bookmarks changes nothing');
  marks.toggle(7);
  marks.toggle(3);
  marks.toggle(9);
  marks.toggle(7);
  assert.deepEqual([...marks].sort((a, b) => a - b), [3, 9]);
  assert.equal(marks.size, 2);
  assert.ok(marks.has(3) && !marks.has(7));
  assert.equal(told, 4);
  marks.clear();
  assert.equal(marks.size, 0);
  assert.equal(told, 5);
});
