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

// Every pending promise reaction has run once the event loop reaches its next macrotask.
const settle = () => new Promise((r) => setImmediate(r));

test('calls of one key run one after another, other keys are not held up', async () => {
  const run = createKeyedChain();
  const started = [];
  const gates = new Map();
  // A call that starts when the chain lets it and ends when the test opens its gate.
  const gated = (name) => () => {
    started.push(name);
    return new Promise((resolve, reject) => gates.set(name, { resolve: () => resolve(name), reject: () => reject(new Error(name)) }));
  };
  const done = [];
  for (let i = 0; i < 3; i++) {
    done.push(run('src-1', gated(`stop${i}`)).catch((e) => e.message));
    done.push(run('src-1', gated(`start${i}`)));
  }
  done.push(run('src-2', gated('other')));
  await settle();
  assert.deepEqual(started, ['stop0', 'other'], 'only the first call of each key runs');
  gates.get('other').resolve();
  await settle();
  assert.deepEqual(started, ['stop0', 'other'], 'another key ending lets nothing of src-1 start');
  // Each call's end, a failure among them, starts exactly the next one.
  const order = ['stop0', 'start0', 'stop1', 'start1', 'stop2', 'start2'];
  for (const [i, name] of order.entries()) {
    if (name === 'stop1') gates.get(name).reject();
    else gates.get(name).resolve();
    await settle();
    assert.deepEqual(started.filter((n) => n !== 'other'), order.slice(0, Math.min(i + 2, order.length)), `after ${name}`);
  }
  assert.deepEqual(await Promise.all(done), ['stop0', 'start0', 'stop1', 'start1', 'stop2', 'start2', 'other']);
});

test('the first call of a key starts before run returns, the next waits; a throw is a rejection', async () => {
  const run = createKeyedChain();
  const started = [];
  const first = run('src-1', () => { started.push('start'); throw new Error('refused'); });
  const second = run('src-1', async () => { started.push('stop'); return 'stopped'; });
  assert.deepEqual(started, ['start'], 'the first has run, the second waits for its answer');
  await assert.rejects(first, /refused/);
  assert.equal(await second, 'stopped');
  assert.deepEqual(started, ['start', 'stop']);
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
