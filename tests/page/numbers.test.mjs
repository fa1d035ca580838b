import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatNumber } from '../../src/model/numbers.js';

test('numbers show en-US digit groups and at most three decimals; empty values read as 0', () => {
  const cases = [
    [1000000, '1,000,000'],
    [1234.56789, '1,234.568'],
    [-42000, '-42,000'],
    ['2500', '2,500'],
    [null, '0'],
    [undefined, '0'],
    [NaN, '0'],
    [0, '0'],
  ];
  for (const [input, want] of cases) assert.equal(formatNumber(input), want, String(input));
});
