// The page benchmarks in the real program (WebKitGTK), driven by WebKitWebDriver: the end-to-end
// load of the mixed log (E2E), ingest (B1), filter rebuilds (B2), scrolling (B3), a live tail
// through the real bridge (B4) and the cliffs (B5). Writes one JSON file of figures.
//
//   VELMORA_BIN=build/bench/bin/velmora xvfb-run -a -s "-screen 0 1920x1080x24" \
//     node bench/page/run.mjs --out FILE --data DIR [--lines N] [--scroll-ms MS] [--tail-s S] [--writer PATH]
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
const DATA = option('--data', '/dev/shm');
const OUT = option('--out', 'page.json');
const WRITER = option('--writer', null);
const LONG_SCRIPT_MS = 600000;

const IN_PAGE = readFileSync(new URL('./in_page.js', import.meta.url), 'utf8');
const results = { lines: LINES, pending: [] };
const note = (key, value) => {
  results[key] = value;
  console.error(`page: ${key} ${JSON.stringify(value).slice(0, 300)}`);
};

async function settledMemory(pid) {
  await sleep(1500);
  return processTreeMemory(pid);
}

// Opens the file with everything and no follow; times the last line into the store and its paint.
async function endToEnd(app, path) {
  return app.run(`
    const [path, expected] = args;
    const t0 = performance.now();
    const [tab] = await app.openSpecs([{ kind: 'file', host: 'local', path, follow: false, label: 'mixed.log' }]);
    const store = tab.store;
    const append = store.append.bind(store);
    let events = 0;
    let firstLine = null;
    const inStore = new Promise((resolve) => {
      store.append = (s, texts, marks) => {
        const n = append(s, texts, marks);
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
    return { firstLineMs: firstLine - t0, storeMs: stored - t0, paintMs: painted - t0, events,
             size: store.size, entries: store.nextEntry, status: tab.status[id] };`, path, LINES);
}

async function ingest(app) {
  return app.run(`
    const m = await window.__bench.modules();
    const batches = window.__bench.batchesOf(app.bench.tab.store);
    const span = app.bench.tab.store.timeSpan();
    const third = (span.max - span.min) / 3;
    const filters = {
      'none': null,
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
    const extra = batches.slice(0, 3);
    let trimMs = null;
    for (const b of extra) {
      const before = full.store.trimmed ?? 0;
      const a = performance.now();
      full.store.append(b.s, b.texts, b.marks);
      if ((full.store.trimmed ?? 0) > before) trimMs = performance.now() - a;
    }
    out.trim = { trimmingAppendMs: trimMs, sizeAfter: full.store.size };
    full.store.clear();
    return out;`);
}

async function rebuilds(app) {
  return app.run(`
    const m = await window.__bench.modules();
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
    for (const [name, f, floor] of cases) {
      const r = await window.__bench.rebuild(store, m.compileFilter(f));
      if (floor) r.floor = window.__bench.floorTest(store, floor, 1);
      out[name] = r;
      await window.__bench.rebuild(store, null);
    }
    out['superseded at 50 %'] = await window.__bench.supersede(store, m.compileFilter(cases[1][1]), m.compileFilter(cases[0][1]));
    await window.__bench.rebuild(store, null);
    return out;`);
}

async function scrolling(app) {
  return app.run(`
    const [ms] = args;
    const m = await window.__bench.modules();
    const tab = app.bench.tab;
    const view = tab.view;
    const cp = m.compilePattern({ pattern: 'error', regex: false, caseSensitive: false });
    tab.compiledSearch = { ...cp, _v: 1e9 };
    view.invalidate();
    const out = { rules: (app.rules?.lineRules?.length ?? 0) + (app.rules?.matchRules?.length ?? 0) };
    for (const mode of ['row', 'page', 'jump']) out[mode] = await window.__bench.scroll(view, mode, ms);
    view.setWrap(true);
    out['wrap, row'] = await window.__bench.scroll(view, 'row', ms);
    view.setWrap(false);
    const rules = app.rules;
    app.rules = null;
    tab.compiledSearch = null;
    view.invalidate();
    out['rules off, row'] = await window.__bench.scroll(view, 'row', ms);
    app.rules = rules;
    view.invalidate();
    return out;`, SCROLL_MS);
}

async function cliffs(app) {
  return app.run(`
    const store = app.bench.tab.store;
    const fresh = new (await window.__bench.modules()).LogStore({ maxLines: 1000000 });
    for (const b of window.__bench.batchesOf(store)) fresh.append(b.s, b.texts, b.marks);
    let t0 = performance.now();
    fresh.timeSpan();
    const firstTimeSpanMs = performance.now() - t0;
    fresh.clear();
    const beat = window.__bench.heartbeat();
    t0 = performance.now();
    store.group = !store.group;
    await store.reprocess();
    const reprocessMs = performance.now() - t0;
    const blocks = beat.stop();
    store.group = !store.group;
    await store.reprocess();
    return { firstTimeSpanMs, reprocessMs, reprocessLongestBlockMs: blocks.longestBlockMs };`);
}

// A generator command at about 20,000 lines per 40 ms through the real bridge, following.
async function liveTail(app, pid, writer, seconds) {
  const command = `${writer} write - --rate 500000 --seconds ${seconds} --clock realtime`;
  await app.run(`
    const [command] = args;
    const m = await window.__bench.modules();
    const [tab] = await app.openSpecs([{ kind: 'command', host: 'local', command, label: 'generator' }]);
    const cp = m.compilePattern({ pattern: 'ERROR', regex: false, caseSensitive: false });
    tab.compiledSearch = { ...cp, _v: 1e9 + 1 };
    const store = tab.store;
    const append = store.append.bind(store);
    const live = { lines: 0, events: 0, appendMs: [], latencyMs: [], first: null, last: null, sentinel: false };
    app.bench = { live };
    store.append = (s, texts, marks) => {
      const a = performance.now();
      const n = append(s, texts, marks);
      live.appendMs.push(performance.now() - a);
      live.lines += texts.length;
      live.events++;
      if (live.first === null) live.first = a;
      live.last = a;
      const lastText = texts[texts.length - 1] ?? '';
      if (lastText.startsWith('velmora-bench sentinel')) live.sentinel = true;
      const stamp = Number(lastText.slice(13, 32));
      if (stamp > 0) requestAnimationFrame(() => live.latencyMs.push(Date.now() - stamp / 1e6));
      return n;
    };
    return true;`, command);
  const start = await settledMemory(pid);
  const samples = [start];
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) {
    await sleep(Math.min(10000, Math.max(0, end - Date.now())));
    samples.push(processTreeMemory(pid));
  }
  const live = await app.run(`
    const live = app.bench.live;
    const size = JSON.stringify(Array.from({ length: 20000 }, (_, i) => String(i).padStart(12, '0') + ' 1765000000000000000 INFO request done user=42 took 12 ms'));
    let t0 = performance.now();
    for (let i = 0; i < 20; i++) JSON.parse(size);
    const parseMs = (performance.now() - t0) / 20;
    const seconds = (live.last - live.first) / 1000;
    return { linesPerSecond: Math.round(live.lines / seconds), events: live.events, seconds,
             appendMs: window.__bench.percentiles(live.appendMs), eventToPaintMs: window.__bench.percentiles(live.latencyMs),
             jsonParseMBps: size.length / 1e6 / (parseMs / 1000), sentinelSeen: live.sentinel };`);
  return { ...live, memory: samples };
}

// Starts the program with the measuring helpers installed, runs `steps`, and stops it.
async function withProgram(rig, steps) {
  let app;
  try {
    app = await startProgram(rig);
    await app.session.manage().setTimeouts({ script: LONG_SCRIPT_MS });
    await app.exec(IN_PAGE);
    await steps(app);
  } finally {
    await app?.quit();
  }
}

async function main() {
  const path = join(DATA, 'velmora-bench-mixed.log');
  await writeMixedLog(path, LINES);
  note('fixture', { path, bytes: statSync(path).size });
  const rig = makeRig();
  try {
    await withProgram(rig, async (app) => {
      note('engine', await app.exec('return navigator.userAgent'));
      note('display', await app.run('const a = performance.now(); await window.__bench.frames(61); return { refreshHz: Math.round(60000 / (performance.now() - a)) };'));
      note('idleMemory', await settledMemory(app.pid));
      note('e2e', await endToEnd(app, path));
      note('loadedMemory', await settledMemory(app.pid));
      note('B1', await ingest(app));
      note('B2', await rebuilds(app));
      note('B3', await scrolling(app));
      note('B5', await cliffs(app));
    });
    // A program of its own: the heap the stores above left behind would hide the tail's growth.
    if (WRITER) await withProgram(rig, async (app) => note('B4', await liveTail(app, app.pid, WRITER, TAIL_S)));
    results.pending.push(
      'B3 rows re-rendered per frame: the view keeps no count of rebuilt rows',
      'B3 and B4 search: set directly on the tab; the search bar and its hit scan are not in this build yet',
      'B4 two sources at once',
      'B5 ruler draw with 1M search hits, the slow source under a filter, a pathological user regex: need the filter and search features');
  } finally {
    rig.remove();
  }
  writeFileSync(OUT, JSON.stringify(results, null, 2) + '\n');
}

await main();
