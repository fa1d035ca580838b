import test from 'node:test';
import assert from 'node:assert/strict';
import { compilePattern, forEachMatch } from '../../src/model/rules.js';
import { onPatternTripped, resetGuard, setGuardClock, TURN_BUDGET_MS, TRIPPED_MESSAGE } from '../../src/model/patternguard.js';

// A clock that moves on by `step` ms each time the guard reads it.
function steppingClock(step) {
  let t = 0;
  return () => (t += step);
}

// Runs the guard on a clock that moves on by `step` ms at each reading, for one test; answers the
// sources of the patterns it switches off.
function guardedBy(t, step) {
  const trips = [];
  const off = onPatternTripped((key, source) => trips.push(source));
  t.after(() => {
    off();
    setGuardClock(null);
    resetGuard();
  });
  setGuardClock(steppingClock(step));
  return trips;
}

test('a pattern that takes too long within one turn is switched off for the session', async (t) => {
  // Each call appears to take a third of the budget: the fourth call of one turn trips it.
  const trips = guardedBy(t, TURN_BUDGET_MS / 3);
  const cp = compilePattern({ pattern: 'o+k', regex: true });
  assert.deepEqual([cp.test('ok'), cp.test('ook'), cp.test('oook')], [true, true, true]);
  assert.deepEqual(trips, []);
  assert.equal(cp.test('ok'), true, 'the call that passes the budget still answers');
  assert.deepEqual(trips, ['o+k']);
  assert.equal(cp.test('ok'), false, 'switched off: no longer runs');
  const hits = [];
  forEachMatch(cp.re, 'ok ok', (s, e) => hits.push([s, e]));
  assert.deepEqual(hits, [], 'the match walk of a switched-off pattern paints nothing');
  const again = compilePattern({ pattern: 'o+k', regex: true });
  assert.equal(again.error, TRIPPED_MESSAGE);
  assert.equal(compilePattern({ pattern: 'o+k', regex: true, caseSensitive: true }).error, null, 'other flags are another pattern');
  assert.deepEqual(trips, ['o+k'], 'told once');
});

test('time counts per turn: the same work spread over turns is not switched off', async (t) => {
  const trips = guardedBy(t, TURN_BUDGET_MS / 4);
  const cp = compilePattern({ pattern: 'x\\d+', regex: true });
  for (let turn = 0; turn < 20; turn++) {
    assert.equal(cp.test('x12'), true);
    forEachMatch(cp.re, 'x1 x2', () => {});
    await Promise.resolve();
  }
  assert.deepEqual(trips, []);
});
