import test from 'node:test';
import assert from 'node:assert/strict';
import { lowerBound } from '../../src/model/lowerbound.js';

test('lowerBound finds the first value at or above x, searching from `from` on', () => {
  const list = [1, 3, 3, 5];
  const cases = [
    [[], 5, undefined, 0],
    [list, 0, undefined, 0],
    [list, 3, undefined, 1],
    [list, 4, undefined, 3],
    [list, 6, undefined, 4],
    [list, 3, 2, 2],
    [list, 5, 2, 3],
    [list, 1, 3, 3],
    [list, 6, 4, 4],
  ];
  for (const [values, x, from, want] of cases) {
    assert.equal(lowerBound(values, x, from), want, `lowerBound([${values}], ${x}, ${from})`);
  }
});
