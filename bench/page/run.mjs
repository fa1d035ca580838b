// The page benchmarks in the real program (WebKitGTK), driven by WebKitWebDriver, one step per row
// of the page's goal table: the load of the 1 M-line mixed log with "Everything" to painted and
// the memory it takes (load), filter rebuilds (rebuilds), the filter bar, the Group button and the
// search box as the user reaches them (entry), scrolling beside a plain scrolling
// element (scroll), the Group toggle and the first timeSpan() (cliffs), then in programs of their
// own LogStore.append (ingest) and a live tail through the real bridge (tail). Writes one JSON
// file of figures.
//
// Every step is bounded: one that does not end in time is written down as "not measured: timed
// out after N s", the program it ran in is stopped (its page may still be busy) and the next step
// runs in a fresh one, with the file loaded again when it needs the tab.
//
//   VELMORA_BIN=build/bench/bin/velmora scripts/xvfb \
//     node bench/page/run.mjs --out FILE --data DIR [--lines N] [--scroll-ms MS] [--tail-s S]
//       [--tail-rate LINES_PER_S] [--writer PATH] [--case-s S] [--steps load,rebuilds,entry,scroll,cliffs,ingest,tail]
import { readFileSync, writeFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeRig, startProgram } from '../../tests/e2e/support/rig.js';
import { processTreeMemory } from './memory.mjs';
import { writeMixedLog } from './fixture.mjs';

const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const LINES = Number(option('--lines', '1000000'));
const SCROLL_MS = Number(option('--scroll-ms', '5000'));
const TAIL_S = Number(option('--tail-s', '60'));
const TAIL_RATE = Number(option('--tail-rate', '1000000'));
const DATA = option('--data', '/dev/shm');
const OUT = option('--out', 'page.json');
const WRITER = option('--writer', null);
// The bound of one filter case inside the rebuild step; every step's bound follows from it.
const CASE_S = Number(option('--case-s', '60'));
const SEARCH = { text: 'error', regex: false, caseSensitive: false };
// --steps load,rebuilds,...: only these steps (all by default), for a look at one of them.
const STEPS = option('--steps', null)?.split(',') ?? null;
const wanted = (name) => name === 'display' || !STEPS || STEPS.includes(name);

const BOUNDS_S = {
  load: 3 * CASE_S,
  ingest: 10 * CASE_S,
  rebuilds: 10 * CASE_S,
  entry: 16 * CASE_S,
  cliffs: 4 * CASE_S,
  scroll: Math.ceil((12 * SCROLL_MS) / 1000) + 2 * CASE_S,
};
const TAIL_DRAIN_S = 30;

const IN_PAGE = readFileSync(new URL('./in_page.js', import.meta.url), 'utf8');
const results = { lines: LINES, tailRate: TAIL_RATE, caseS: CASE_S, pending: [] };
const note = (key, value) => {
  results[key] = value;
  console.error(`page: ${key} ${JSON.stringify(value).slice(0, 300)}`);
};

function bounded(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(Object.assign(new Error(`timed out: ${what}`), { name: 'BoundReached' })), ms); }),
  ]);
}

const timedOut = (e) => /ScriptTimeout|BoundReached|timeout/i.test(`${e?.name} ${e?.message}`);

async function settledMemory(pid) {
  await sleep(1500);
  return processTreeMemory(pid);
}

// Opens the file with "Everything" and no follow; times the first line, the last line into the
// store and the frame that paints it.
async function load(app, path) {
  return app.run(`
    const [path, expected] = args;
    const t0 = performance.now();
    const [tab] = await app.openSpecs([{ kind: 'file', host: 'local', path, tailLines: -1, follow: false, label: 'mixed.log' }]);
    const store = tab.store;
    const append = store.append.bind(store);
    let events = 0;
    let firstLine = null;
    // The time inside the store's append, against the time from the start to the last line.
    let appendMs = 0;
    const inStore = new Promise((resolve) => {
      store.append = (s, texts, marks) => {
        const a = performance.now();
        const n = append(s, texts, marks);
        appendMs += performance.now() - a;
        events++;
        if (firstLine === null) firstLine = performance.now();
        if (store.size >= expected) resolve(performance.now());
        return n;
      };
    });
    const stored = await inStore;
    const painted = await window.__bench.frames(2);
    delete store.append;
    const id = tab.specs[0].id;
    for (let i = 0; i < 100 && tab.status[id]?.state !== 'ended'; i++) await new Promise((r) => setTimeout(r, 50));
    app.bench = { tab };
    return { firstLineMs: firstLine - t0, storeMs: stored - t0, paintMs: painted - t0, appendMs, events,
             size: store.size, entries: store.nextEntry - store.firstEntry, status: tab.status[id] };`, path, LINES);
}

async function ingest(app) {
  return app.run(`
    const m = await window.__bench.modules();
    const batches = window.__bench.batchesOf(app.bench.tab.store);
    const span = app.bench.tab.store.timeSpan();
    const third = (span.max - span.min) / 3;
    const filters = {
      'plain include': { includes: [{ pattern: 'BMXAA4214E' }] },
      'regex include': { includes: [{ pattern: 'thread-1[0-9]\\\\]', regex: true }] },
      'level set': { levels: [4, 5] },
      'time range, context 3': { time: { from: span.min + third, to: span.min + 2 * third }, context: 3 },
    };
    const out = { floor: window.__bench.floorIngest(batches) };
    for (const [group, json] of [[true, false], [false, false], [true, true], [false, true]]) {
      const r = await window.__bench.ingest(m.LogStore, batches, { group, json });
      out[\`group \${group ? 'on' : 'off'}, JSON \${json ? 'on' : 'off'}\`] = { linesPerSecond: r.linesPerSecond, largestAppendMs: r.largestAppendMs, ms: r.ms };
      r.store.clear();
    }
    for (const [name, f] of Object.entries(filters)) {
      if (!f) continue;
      const r = await window.__bench.ingest(m.LogStore, batches, { group: true }, m.compileFilter(f));
      out['filter ' + name] = { linesPerSecond: r.linesPerSecond, largestAppendMs: r.largestAppendMs, viewLength: r.store.viewLength() };
      r.store.clear();
    }
    // Past the limit's margin, so that one batch trims the buffer back to 95 %.
    const full = await window.__bench.ingest(m.LogStore, batches, { group: true });
    let trimMs = null;
    for (const b of batches.slice(0, 3)) {
      const before = full.store.trimmed ?? 0;
      const a = performance.now();
      full.store.append(b.s, b.texts, b.marks);
      if ((full.store.trimmed ?? 0) !== before) trimMs = Math.max(trimMs ?? 0, performance.now() - a);
    }
    out.trim = { trimmingAppendMs: trimMs, sizeAfter: full.store.size };
    full.store.clear();
    return out;`);
}

// The filter cases of the goal table; each bounded in the page by `caseMs`.
async function rebuilds(app) {
  return app.run(`
    const [caseMs] = args;
    const b = window.__bench;
    const m = await b.modules();
    const store = app.bench.tab.store;
    const span = store.timeSpan();
    const third = (span.max - span.min) / 3;
    const cases = [
      ['plain text', { includes: [{ pattern: 'BMXAA4214E' }] }, (t) => t.includes('BMXAA4214E')],
      ['case-insensitive regex', { includes: [{ pattern: 'ora-0094[0-9]|sqlsyntax', regex: true }] }, (t) => /ora-0094[0-9]|sqlsyntax/i.test(t)],
      ['exclude', { excludes: [{ pattern: 'com.example.Worker' }] }, (t) => !t.includes('com.example.Worker')],
      ['all of two includes', { includeMode: 'all', includes: [{ pattern: 'ERROR' }, { pattern: 'pool-3' }] }, null],
      ['level set', { levels: [4, 5] }, null],
      ['context 3', { includes: [{ pattern: 'BMXAA4214E' }], context: 3 }, null],
      ['time range, context 3', { time: { from: span.min + third, to: span.min + 2 * third }, context: 3 }, null],
    ];
    const out = { entries: store.nextEntry - store.firstEntry };
    const bounded = async (name, run) => {
      const r = await b.within(caseMs, run());
      if (r && r.timedOut) {
        out[name] = { notMeasured: 'timed out after ' + r.afterS + ' s' };
        await b.within(caseMs, b.rebuild(store, null));
        return null;
      }
      out[name] = r;
      await b.within(caseMs, b.rebuild(store, null));
      return r;
    };
    for (const [name, f, floor] of cases) {
      const r = await bounded(name, () => b.rebuild(store, m.compileFilter(f)));
      if (r && floor) r.floor = b.floorTest(store, floor, 1);
    }
    await bounded('superseded at 50 %', () => b.supersede(store, m.compileFilter(cases[1][1]), m.compileFilter(cases[0][1])));
    b._floor = null;
    return out;`, CASE_S * 1000);
}

// The user's own ways in, with everything they set off around the store (the hit scan of a search
// that is on, the ruler, the status bar): a filter set through the filter bar (app.applyFilter),
// the Group button, and Enter in the search box. Each until the store and the hit scan are done;
// three runs of each, their median and spread.
async function entryPoints(app) {
  return app.run(`
    const [caseMs, search] = args;
    const b = window.__bench;
    const m = await b.modules();
    const tab = app.bench.tab;
    const store = tab.store;
    const field = document.getElementById('s-text');
    const n = () => store.viewLength();
    const settled = () => !store.rebuilding && (!tab.compiledSearch || n() === 0 || tab.hitScan >= store.viewId(n() - 1));
    const until = () => new Promise((resolve) => { const poll = () => (settled() ? resolve() : setTimeout(poll, 5)); poll(); });
    tab.search = { ...search };
    m.compileTabSearch(tab);
    await b.within(caseMs, until());
    const once = async (start) => {
      await b.frames(2);
      const beat = b.heartbeat();
      const t0 = performance.now();
      start();
      const r = await b.within(caseMs, until());
      const ms = performance.now() - t0;
      await b.frames(2);
      return r && r.timedOut ? r : { ms, ...beat.stop() };
    };
    const median = (xs) => [...xs].sort((a, c) => a - c)[Math.floor(xs.length / 2)];
    const runs = async (start, undo) => {
      const got = [];
      for (let k = 0; k < 3; k++) {
        const r = await once(start);
        if (r.timedOut) return { notMeasured: 'timed out after ' + r.afterS + ' s' };
        got.push(r);
        if (undo) await once(undo);
      }
      const ms = got.map((r) => r.ms);
      const blocks = got.map((r) => r.longestBlockMs);
      return { ms: median(ms), msSpread: [Math.min(...ms), Math.max(...ms)], longestBlockMs: median(blocks),
               longestBlockSpread: [Math.min(...blocks), Math.max(...blocks)], viewLength: store.viewLength(), hits: tab.hits.length };
    };
    const plain = tab.filter;
    const include = { ...plain, includes: [{ pattern: 'BMXAA4214E', regex: false, caseSensitive: false, enabled: true }] };
    const setFilter = (f) => () => { tab.filter = f; app.applyFilter(tab); };
    const group = () => document.getElementById('tb-group').click();
    const enter = (text) => () => {
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    };
    const out = { search: search.text };
    out['filter bar: plain include'] = await runs(setFilter(include), setFilter(plain));
    out['filter bar: cleared'] = await runs(setFilter(plain), setFilter(include));
    tab.filter = plain;
    app.applyFilter(tab);
    await b.within(caseMs, until());
    out['Group button'] = await runs(group, null);
    out['search box: Enter'] = await runs(enter('BMXAA4214E'), enter(search.text));
    out['search box: Enter, no match'] = await runs(enter('no such text'), enter(search.text));
    if (store.group !== true) { group(); await b.within(caseMs, until()); }
    return out;`, CASE_S * 1000, SEARCH);
}

// Scrolls the loaded tab (default rules and a search through the search's own path, then with
// wrapping, then without rules and search) and a plain scrolling element of the same size, in
// the same page, one after the other.
async function scrolling(app) {
  return app.run(`
    const [ms, search] = args;
    const b = window.__bench;
    const m = await b.modules();
    const tab = app.bench.tab;
    const view = tab.view;
    const out = { rules: (app.rules?.lineRules?.length ?? 0) + (app.rules?.matchRules?.length ?? 0) };
    const plain = b.plainScroller(view);
    for (const mode of ['row', 'page', 'jump']) out['plain element, ' + mode] = await b.scrollElement(plain, view.lineH, mode, ms);
    plain.remove();
    const lines = b.plainLinesScroller(view);
    for (const mode of ['row', 'page', 'jump']) out['plain element with the lines, ' + mode] = await b.scrollElement(lines, view.lineH, mode, ms);
    lines.remove();
    tab.search = { ...search };
    m.compileTabSearch(tab);
    for (const mode of ['row', 'page', 'jump']) out[mode] = await b.scroll(view, mode, ms);
    // The overview ruler with the search's hits on the whole tab; its timer draws it every 700 ms.
    await b.within(ms * 4, new Promise((resolve) => {
      const wait = () => (tab.hitScan >= tab.store.lastId ? resolve() : setTimeout(wait, 50));
      wait();
    }));
    const { drawRulerIfDue } = await import(new URL('view/logruler.js', location.href).href);
    const draws = [];
    for (let k = 0; k < 10; k++) {
      view.markRulerDirty();
      const a = performance.now();
      drawRulerIfDue(view);
      draws.push(performance.now() - a);
    }
    out.ruler = { drawMs: b.percentiles(draws), hits: tab.hits.length };
    view.setWrap(true);
    out['wrap, row'] = await b.scroll(view, 'row', ms);
    view.setWrap(false);
    const rules = app.rules;
    app.rules = null;
    tab.search = { text: '', regex: false, caseSensitive: false };
    m.compileTabSearch(tab);
    out['rules and search off, row'] = await b.scroll(view, 'row', ms);
    app.rules = rules;
    view.invalidate();
    return out;`, SCROLL_MS, SEARCH);
}

async function cliffs(app) {
  return app.run(`
    const b = window.__bench;
    const store = app.bench.tab.store;
    const fresh = new (await b.modules()).LogStore({ maxLines: 1000000 });
    for (const x of b.batchesOf(store)) fresh.append(x.s, x.texts, x.marks);
    let t0 = performance.now();
    fresh.timeSpan();
    const firstTimeSpanMs = performance.now() - t0;
    fresh.clear();
    const beat = b.heartbeat();
    t0 = performance.now();
    store.group = !store.group;
    await store.reprocess();
    const reprocessMs = performance.now() - t0;
    const blocks = beat.stop();
    store.group = !store.group;
    await store.reprocess();
    return { firstTimeSpanMs, reprocessMs, reprocessLongestBlockMs: blocks.longestBlockMs };`);
}

// A generator command offering `rate` lines/s through the real bridge into a following tab with
// a search on: the lines that reach the store, gaps in their sequence numbers, the writer's clock
// to the frame after each append, and the process tree's memory every 5 s.
async function liveTail(app, pid, writer, seconds, rate) {
  const command = `${writer} write - --rate ${rate} --seconds ${seconds} --clock realtime`;
  await app.run(`
    const [command, search] = args;
    const m = await window.__bench.modules();
    const [tab] = await app.openSpecs([{ kind: 'command', host: 'local', command, label: 'generator' }]);
    tab.search = { ...search };
    m.compileTabSearch(tab);
    const store = tab.store;
    const append = store.append.bind(store);
    const live = { lines: 0, events: 0, appendMs: [], latencyMs: [], first: null, last: null, written: null,
                   next: 0, lost: 0, reordered: 0, sizes: [] };
    app.bench = { live, store };
    const seqOf = (t) => (t && t.length > 12 && t.charCodeAt(12) === 32 ? Number(t.slice(0, 12)) : NaN);
    // Gaps between and inside batches, read from the first and last numbers of each one; a
    // batch whose numbers do not add up is read line by line.
    const account = (texts, n) => {
      if (n === 0) return;
      const first = seqOf(texts.at(0));
      const last = seqOf(texts.at(n - 1));
      if (last - first === n - 1 && first >= live.next) {
        live.lost += first - live.next;
        live.next = last + 1;
        return;
      }
      for (let i = 0; i < n; i++) {
        const q = seqOf(texts.at(i));
        if (!(q >= 0)) continue;
        if (q < live.next) live.reordered++;
        else live.lost += q - live.next;
        live.next = Math.max(live.next, q + 1);
      }
    };
    store.append = (s, lines, marks) => {
      const a = performance.now();
      const n = append(s, lines, marks);
      live.appendMs.push(performance.now() - a);
      const texts = window.__bench.lineReader(lines);
      live.lines += texts.n;
      live.events++;
      if (live.first === null) live.first = a;
      live.last = a;
      // The writer's last line tells how many it wrote; a status line of the source may follow it.
      let k = texts.n;
      for (let j = k - 1; j >= Math.max(0, k - 3); j--) {
        if (!texts.at(j).startsWith('velmora-bench sentinel')) continue;
        live.written = Number(texts.at(j).slice(23));
        live.lines -= k - j;
        k = j;
        break;
      }
      account(texts, k);
      const stamp = k > 0 ? Number(texts.at(k - 1).slice(13, 32)) : NaN;
      if (stamp > 0) requestAnimationFrame(() => live.latencyMs.push(Date.now() - stamp / 1e6));
      return n;
    };
    live.timer = setInterval(() => live.sizes.push([Date.now(), store.size]), 1000);
    return true;`, command, SEARCH);
  const start = await settledMemory(pid);
  const samples = [{ at: Date.now(), ...start }];
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    await sleep(Math.min(5000, Math.max(0, end - Date.now())));
    samples.push({ at: Date.now(), ...processTreeMemory(pid) });
  }
  // The lines still queued behind a slow page arrive after the writer has ended.
  const drainEnd = Date.now() + TAIL_DRAIN_S * 1000;
  let sentinel = false;
  while (!sentinel && Date.now() < drainEnd) {
    await sleep(1000);
    sentinel = await bounded(app.exec('return app.bench.live.written !== null'), 5000, 'the sentinel').catch(() => false);
  }
  const live = await app.run(`
    const live = app.bench.live;
    clearInterval(live.timer);
    const batch = JSON.stringify({ id: 'x', lines: Array.from({ length: 20000 }, (_, i) => String(i).padStart(12, '0') + ' 1765000000000000000 INFO request done user=42 took 12 ms'), marks: null });
    const joined = JSON.parse(batch).lines.join('\\n');
    let t0 = performance.now();
    for (let i = 0; i < 20; i++) JSON.parse(batch);
    const parseMs = (performance.now() - t0) / 20;
    t0 = performance.now();
    for (let i = 0; i < 20; i++) joined.split('\\n');
    const splitMs = (performance.now() - t0) / 20;
    const seconds = (live.last - live.first) / 1000;
    const limit = app.bench.store.maxLines;
    const full = live.sizes.find(([, size]) => size >= 0.95 * limit);
    return { linesPerSecond: Math.round(live.lines / seconds), lines: live.lines, written: live.written, events: live.events, seconds,
             lost: live.written === null ? null : live.lost + Math.max(0, live.written - live.next), reordered: live.reordered,
             appendMs: window.__bench.percentiles(live.appendMs), eventToPaintMs: window.__bench.percentiles(live.latencyMs),
             jsonParseMBps: batch.length / 1e6 / (parseMs / 1000), splitMBps: joined.length / 1e6 / (splitMs / 1000),
             atLimitAt: full ? full[0] : null, sentinelSeen: live.written !== null };`);
  return { ...live, memory: samples };
}

// The program the steps run in, started (with the file loaded when `loaded`) on first need and
// dropped after a step that did not end.
function programs(rig, path) {
  let app = null;
  let loaded = false;
  const start = async () => {
    app = await startProgram(rig);
    await app.exec(IN_PAGE);
  };
  return {
    get app() { return app; },
    async ensure(withTab) {
      if (!app) await start();
      if (withTab && !loaded) {
        await app.session.manage().setTimeouts({ script: BOUNDS_S.load * 1000 });
        await bounded(load(app, path), BOUNDS_S.load * 1000 + 15000, 'the load');
        loaded = true;
      }
      return app;
    },
    markLoaded() { loaded = true; },
    async drop() {
      const old = app;
      app = null;
      loaded = false;
      await old?.quit();
    },
  };
}

// Runs one bounded step; a failure or time-out is written down and the run goes on.
async function step(progs, name, seconds, { withTab = true } = {}, fn) {
  if (!wanted(name)) return false;
  try {
    const app = await progs.ensure(withTab);
    await app.session.manage().setTimeouts({ script: seconds * 1000 });
    note(name, await bounded(fn(app), seconds * 1000 + 15000, name));
    return true;
  } catch (e) {
    note(name, { notMeasured: timedOut(e) ? `timed out after ${seconds} s` : `failed: ${String(e.message).slice(0, 300)}` });
    await progs.drop();
    return false;
  }
}

async function main() {
  const path = join(DATA, 'velmora-bench-mixed.log');
  await writeMixedLog(path, LINES);
  note('fixture', { path, bytes: statSync(path).size });
  const rig = makeRig();
  const progs = programs(rig, path);
  try {
    await step(progs, 'display', 30, { withTab: false }, async (app) => {
      note('engine', await app.exec('return navigator.userAgent'));
      return app.run('const a = performance.now(); await window.__bench.frames(61); return { refreshHz: Math.round(60000 / (performance.now() - a)) };');
    });
    note('idleMemory', progs.app ? await settledMemory(progs.app.pid) : { notMeasured: 'no program' });
    if (await step(progs, 'load', BOUNDS_S.load, { withTab: false }, (app) => load(app, path))) {
      progs.markLoaded();
      note('loadedMemory', await settledMemory(progs.app.pid));
    }
    await step(progs, 'rebuilds', BOUNDS_S.rebuilds, {}, rebuilds);
    await step(progs, 'entry', BOUNDS_S.entry, {}, entryPoints);
    await step(progs, 'scroll', BOUNDS_S.scroll, {}, scrolling);
    await step(progs, 'cliffs', BOUNDS_S.cliffs, {}, cliffs);
    await progs.drop();
    // In a program of its own: the stores it fills leave a heap behind that slowed every later
    // step of the same page (with one object per line, a rebuild after it did not end at all).
    await step(progs, 'ingest', BOUNDS_S.ingest, {}, ingest);
    await progs.drop();
    // A program of its own: the heap the stores above left behind would hide the tail's growth.
    if (WRITER) {
      await step(progs, 'tail', TAIL_S + TAIL_DRAIN_S + 4 * CASE_S, { withTab: false },
        (app) => liveTail(app, app.pid, WRITER, TAIL_S, TAIL_RATE));
      await progs.drop();
    }
    results.pending.push(
      'a live tail of two sources at once');
  } finally {
    await progs.drop();
    rig.remove();
  }
  writeFileSync(OUT, JSON.stringify(results, null, 2) + '\n');
}

await main();
