import test from 'node:test';
import assert from 'node:assert/strict';
import { fuzzReaders } from './cases/reader-fuzz.mjs';

// The same generator scripts/fuzz runs for minutes, here with a fixed seed and a few thousand
// cases, so every case that ever broke a reader (kept in the case tables) and these stay green.
test('the page readers keep their properties on generated hostile input', () => {
  const { runs, failures } = fuzzReaders({ seed: 26, cases: 1000 });
  assert.equal(runs, 1000);
  assert.deepEqual(failures, []);
});
