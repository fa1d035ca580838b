import test from 'node:test';
import assert from 'node:assert/strict';
import { createSaveQueue, createKeyedChain, latestOnly } from '../../src/model/queues.js';

const tick = () => new Promise((r) => setTimeout(r, 0));

// A back end that answers the patched settings after a delay, or refuses one patch.
function fakeSettings(initial, refuse = () => false) {
  const state = { settings: initial, sent: [] };
  state.save = createSaveQueue({
    current: () => state.settings,
    send: async (patch) => {
      state.sent.push(patch);
      await tick();
      if (refuse(patch)) throw new Error("Couldn't save /x/settings.json: Is a directory");
      return { ...state.settings, ...patch };
    },
    apply: (view) => { state.settings = view; },
  });
  return state;
}

test('function patches are computed at their turn, so changes in a row all survive', async () => {
  const s = fakeSettings({ favorites: [], ui: { fontSize: 12.5 } });
  await Promise.all([
    s.save((cur) => ({ favorites: [...cur.favorites, 'a'] })),
    s.save((cur) => ({ favorites: [...cur.favorites, 'b'] })),
    s.save((cur) => ({ ui: { ...cur.ui, fontSize: cur.ui.fontSize + 1 } })),
    s.save((cur) => ({ ui: { ...cur.ui, fontSize: cur.ui.fontSize + 1 } })),
    s.save((cur) => ({ ui: { ...cur.ui, theme: 'light' } })),
  ]);
  assert.deepEqual(s.settings, { favorites: ['a', 'b'], ui: { fontSize: 14.5, theme: 'light' } });
});

test('a refused save rejects only its caller and the queue goes on', async () => {
  const s = fakeSettings({ n: 0 }, (patch) => patch.n === 1);
  const results = await Promise.allSettled([s.save({ n: 1 }), s.save((cur) => ({ n: cur.n + 2 }))]);
  assert.equal(results[0].status, 'rejected');
  assert.equal(results[0].reason.message, "Couldn't save /x/settings.json: Is a directory");
  assert.deepEqual(results[1], { status: 'fulfilled', value: { n: 2 } });
});

test('without settings nothing is sent', async () => {
  const s = fakeSettings(null);
  await assert.rejects(s.save({ session: {} }));
  assert.deepEqual(s.sent, []);
});

test('calls of one key run one after another, other keys are not held up', async () => {
  const run = createKeyedChain();
  const log = [];
  const slow = (name, ms, fail) => () => new Promise((resolve, reject) => setTimeout(() => {
    log.push(name);
    if (fail) reject(new Error(name));
    else resolve(name);
  }, ms));
  const done = [];
  for (let i = 0; i < 5; i++) {
    done.push(run('src-1', slow(`stop${i}`, 5 - i, i === 2)).catch(() => {}));
    done.push(run('src-1', slow(`start${i}`, 1)));
  }
  done.push(run('src-2', slow('other', 0)));
  await Promise.all(done);
  assert.deepEqual(log.filter((n) => n !== 'other'),
    ['stop0', 'start0', 'stop1', 'start1', 'stop2', 'start2', 'stop3', 'start3', 'stop4', 'start4']);
  assert.ok(log.indexOf('other') < log.indexOf('start0'), 'another source does not wait');
});

test('a listing draws only the answer or error of its latest request', async () => {
  const run = latestOnly();
  const drawn = [];
  let releaseSlow;
  const slow = run(() => new Promise((resolve) => { releaseSlow = resolve; }), (v) => drawn.push(v), (e) => drawn.push(`error ${e.message}`));
  const fast = run(async () => 'host B', (v) => drawn.push(v), (e) => drawn.push(`error ${e.message}`));
  await fast;
  releaseSlow('host A');
  await slow;
  assert.deepEqual(drawn, ['host B']);
  const failing = run(async () => { throw new Error('late'); }, (v) => drawn.push(v), (e) => drawn.push(`error ${e.message}`));
  run.forget();
  await failing;
  assert.deepEqual(drawn, ['host B']);
  await run(async () => { throw new Error('boom'); }, (v) => drawn.push(v), (e) => drawn.push(`error ${e.message}`));
  assert.deepEqual(drawn, ['host B', 'error boom']);
});
