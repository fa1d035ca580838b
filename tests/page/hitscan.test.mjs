import test from 'node:test';
import assert from 'node:assert/strict';
import { LogStore } from '../../src/model/logstore.js';
import { compileFilter, compilePattern } from '../../src/model/rules.js';
import { restartHits, scanHits, hitPlace } from '../../src/model/hitscan.js';

// A clock that moves 1 ms per reading, so every slice boundary pauses.
function ticking() {
  let t = 0;
  return () => ++t;
}

function storeOf(n) {
  const store = new LogStore({ group: false });
  store.append(0, Array.from({ length: n }, (_, i) => `line ${i}${i % 3 === 0 ? ' timeout' : ''}`));
  return store;
}

const brute = (store, test) => {
  const out = [];
  for (let i = 0; i < store.viewLength(); i++) if (test(store.line(store.viewId(i)).t)) out.push(store.viewId(i));
  return out;
};

test('a sliced scan ends with the brute-force hits, pausing between slices', async () => {
  const store = storeOf(1000);
  const { test: match } = compilePattern({ pattern: 'timeout' });
  const scan = { store, hits: [], hitScan: -1 };
  restartHits(scan);
  let pauses = 0;
  const done = await scanHits(scan, match, { now: ticking(), yieldFn: async () => {}, sliceLines: 64, sliceMs: 0, onPause: () => pauses++ });
  assert.equal(done, true);
  assert.deepEqual(scan.hits, brute(store, match));
  assert.ok(pauses >= 10);
});

test('each slice of a scan runs for its time, not just the first one', async () => {
  const store = storeOf(100);
  let clock = 0;
  const scan = { store, hits: [], hitScan: -1 };
  restartHits(scan);
  let pauses = 0;
  // Each line tested takes 1 ms: slices of 10 ms hold about ten lines each.
  await scanHits(scan, (t) => { clock++; return t.includes('timeout'); },
    { now: () => clock, yieldFn: async () => {}, sliceLines: 1, sliceMs: 10, onPause: () => pauses++ });
  assert.deepEqual(scan.hits, brute(store, (t) => t.includes('timeout')));
  assert.ok(pauses >= 8 && pauses <= 10, `${pauses} pauses`);
});

test('overlapping scans keep the hits ascending without repeats; appended lines are found', async () => {
  const store = storeOf(500);
  const { test: match } = compilePattern({ pattern: 'timeout' });
  const scan = { store, hits: [], hitScan: -1 };
  restartHits(scan);
  let release;
  const first = scanHits(scan, match, { now: ticking(), sliceLines: 100, sliceMs: 0, yieldFn: () => new Promise((r) => { release = r; }) });
  store.append(0, ['late timeout', 'late other']);
  await scanHits(scan, match, { now: () => 0 });
  release();
  assert.equal(await first, true);
  assert.deepEqual(scan.hits, brute(store, match));
});

test('a scan gives up when it is no longer wanted; hits of trimmed lines are dropped', async () => {
  const store = storeOf(300);
  const { test: match } = compilePattern({ pattern: 'timeout' });
  const scan = { store, hits: [], hitScan: -1 };
  restartHits(scan);
  const done = await scanHits(scan, match, { now: ticking(), sliceLines: 50, sliceMs: 0, yieldFn: async () => {}, stillWanted: () => false });
  assert.equal(done, false);
  assert.ok(scan.hits.length > 0 && scan.hitScan < 299);
  scan.hits.unshift(-5, -2);
  await scanHits(scan, match, { now: () => 0 });
  assert.deepEqual(scan.hits, brute(store, match));
});

test('hits follow a filtered view; a line\'s place among them', async () => {
  const store = storeOf(60);
  await store.setFilter(compileFilter({ includes: [{ pattern: 'line 1' }] }));
  const { test: match } = compilePattern({ pattern: 'timeout' });
  const scan = { store, hits: [], hitScan: -1 };
  restartHits(scan);
  await scanHits(scan, match);
  assert.deepEqual(scan.hits, [12, 15, 18]);
  assert.deepEqual([hitPlace(scan.hits, 12), hitPlace(scan.hits, 15), hitPlace(scan.hits, 16), hitPlace(scan.hits, 99)], [1, 2, 3, 4]);
});

// Batches of [source, texts]: the hits after each one equal the brute-force ones, although the
// lines that came into the view or left it lie behind the scan.
const OLDER_LINES_CHANGE = [
  {
    name: 'an entry that grows into an include shows its older lines',
    filter: { includes: [{ pattern: 'boom' }] },
    batches: [[0, ['INFO start']], [1, ['WARN boom one']], [0, ['  at boom']]],
  },
  {
    name: 'an entry that grows into an exclude takes its hits away',
    filter: { excludes: [{ pattern: 'boom' }] },
    batches: [[0, ['INFO start']], [1, ['WARN other start']], [0, ['  at boom']]],
  },
  {
    name: 'a context entry that comes with its neighbour\'s growth',
    filter: { includes: [{ pattern: 'boom' }], context: 1 },
    batches: [[0, ['INFO start', 'INFO start two']], [1, ['WARN boom one', 'INFO start three']], [0, ['  at boom']]],
  },
];

test('hits follow the older lines an append brings into the view or takes out of it', async () => {
  const { test: match } = compilePattern({ pattern: 'start' });
  for (const c of OLDER_LINES_CHANGE) {
    const store = new LogStore();
    await store.setFilter(compileFilter(c.filter));
    const scan = { store, hits: [], hitScan: -1 };
    restartHits(scan);
    const seen = [];
    for (const [s, texts] of c.batches) {
      store.append(s, texts);
      await scanHits(scan, match, { now: () => 0 });
      seen.push([...scan.hits]);
      assert.deepEqual(scan.hits, brute(store, match), c.name);
    }
    assert.notDeepEqual(seen[seen.length - 1], seen[seen.length - 2], `${c.name}: the last batch changed the hits`);
  }
});

test('a paused scan takes in the older lines an append changed while it waited', async () => {
  const { test: match } = compilePattern({ pattern: 'start' });
  const store = new LogStore();
  await store.setFilter(compileFilter({ includes: [{ pattern: 'boom' }] }));
  store.append(0, ['INFO start']);
  store.append(1, ['WARN boom one', 'WARN boom two', 'WARN boom start']);
  const scan = { store, hits: [], hitScan: -1 };
  restartHits(scan);
  let appended = false;
  const grow = async () => {
    if (!appended) store.append(0, ['  at boom']);
    appended = true;
  };
  await scanHits(scan, match, { now: ticking(), sliceLines: 1, sliceMs: 0, yieldFn: grow });
  assert.ok(appended);
  assert.deepEqual(scan.hits, brute(store, match));
  assert.deepEqual(scan.hits, [0, 3]);
});
