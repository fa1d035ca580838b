// The delivery of lines from a source to the page in the real program (WebKitGTK), driven by
// WebKitWebDriver, in two steps, each in a program of its own:
//   longlines  a local command writes 800 lines of 1 MB: when every line has reached the store,
//              whether each arrived whole and in order, the longest block of the page's main
//              thread meanwhile (and over 5 s of an idle page before, for the machine's share),
//              the batches (and the most the page ran between two of its timer turns), the
//              view's refreshes and the engine's rendering after each, and the memory of the
//              program and of its web process every 500 ms
//   tail       a followed file written at a fixed rate: lines in the store, and the memory of the
//              program (the back end and the shell) and of the rest of its process tree every
//              5 s, above the idle program
// Writes one JSON file of figures.
//
//   VELMORA_BIN=build/bench/bin/velmora scripts/xvfb \
//     node bench/delivery.mjs --out FILE --data DIR --writer build/bench/bin/bench_data
//       [--long-lines 800] [--long-bytes 1000000] [--tail-s 45] [--tail-rate 400000] [--steps longlines,tail]
import { readFileSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeRig, startProgram } from '../tests/e2e/support/rig.js';
import { processTreeMemory } from './page/memory.mjs';

const option = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
};
const OUT = option('--out', 'delivery.json');
const DATA = option('--data', '/dev/shm');
const WRITER = option('--writer', null);
const LONG_LINES = Number(option('--long-lines', '800'));
const LONG_BYTES = Number(option('--long-bytes', '1000000'));
const TAIL_S = Number(option('--tail-s', '45'));
const TAIL_RATE = Number(option('--tail-rate', '400000'));
const STEPS = option('--steps', 'longlines,tail').split(',');
const LONG_BOUND_S = 300;

const IN_PAGE = readFileSync(new URL('./page/in_page.js', import.meta.url), 'utf8');
const results = { longLines: LONG_LINES, longBytes: LONG_BYTES, tailRate: TAIL_RATE, tailS: TAIL_S, load: loadavg() };

function loadavg() {
  return readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
}

// The program's own process (the shell and the back end) apart from the rest of its tree.
function memory(pid) {
  const tree = processTreeMemory(pid);
  const own = tree.each.find((p) => p.pid === pid)?.rssMB ?? null;
  const web = tree.each.filter((p) => /WebProces/.test(p.name)).reduce((n, p) => n + p.rssMB, 0);
  return { treeMB: tree.rssMB, programMB: own, webMB: web };
}

function spread(samples, key) {
  const values = samples.map((s) => s[key]).filter((v) => typeof v === 'number');
  return { min: Math.min(...values), max: Math.max(...values) };
}

async function withProgram(fn) {
  const rig = makeRig();
  const app = await startProgram(rig);
  try {
    await app.exec(IN_PAGE);
    await app.session.manage().setTimeouts({ script: LONG_BOUND_S * 1000 });
    return await fn(app, rig);
  } finally {
    await app.quit();
    rig.remove();
  }
}

async function longLines(app) {
  await sleep(1500);
  const idle = memory(app.pid);
  const command = `i=0; while [ $i -lt ${LONG_LINES} ]; do printf '%06d ' $i; head -c ${LONG_BYTES - 7} /dev/zero | tr '\\0' x; echo; i=$((i+1)); done`;
  const samples = [];
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      samples.push({ at: Date.now(), ...memory(app.pid) });
      await sleep(500);
    }
  })();
  // The same heartbeat over an idle page first: on a loaded machine the page's thread is also
  // held up by the scheduler, and this says by how much.
  const idleBlocks = await app.run(`
    const heartbeat = window.__bench.heartbeat();
    await new Promise((resolve) => setTimeout(resolve, 5000));
    return heartbeat.stop();`);
  const page = await app.run(`
    const [command, count, size, boundMs] = args;
    const heartbeat = window.__bench.heartbeat();
    const t0 = performance.now();
    const [tab] = await app.openSpecs([{ kind: 'command', host: 'local', command, label: 'long' }]);
    const store = tab.store;
    const append = store.append.bind(store);
    const batches = [];
    // A turn ends at each zero timeout: the batches of one turn ran in one go.
    let turn = 0;
    let turning = true;
    const nextTurn = () => { turn++; if (turning) setTimeout(nextTurn, 0); };
    setTimeout(nextTurn, 0);
    // The view's refresh, and the engine's style, layout and paint that follow it before the
    // next timer turn.
    const paints = [];
    const refresh = tab.view.refresh.bind(tab.view);
    tab.view.refresh = (...a) => {
      const p = performance.now();
      const result = refresh(...a);
      const paint = { refreshMs: performance.now() - p, renderMs: null };
      paints.push(paint);
      const end = performance.now();
      setTimeout(() => { paint.renderMs = performance.now() - end; }, 0);
      return result;
    };
    let whole = 0;
    let inOrder = true;
    let next = 0;
    const all = new Promise((resolve) => {
      store.append = (s, lines, marks) => {
        const a = performance.now();
        const n = append(s, lines, marks);
        const texts = window.__bench.lineReader(lines);
        batches.push({ lines: texts.n, appendMs: performance.now() - a, turn });
        for (let i = 0; i < texts.n; i++) {
          const t = texts.at(i);
          if (t.length === size) whole++;
          if (Number(t.slice(0, 6)) !== next++) inOrder = false;
        }
        if (next >= count) resolve(performance.now());
        return n;
      };
    });
    const timeout = new Promise((resolve) => setTimeout(() => resolve(null), boundMs));
    const done = await Promise.race([all, timeout]);
    const blocks = heartbeat.stop();
    turning = false;
    delete store.append;
    delete tab.view.refresh;
    const perTurn = new Map();
    for (const b of batches) perTurn.set(b.turn, (perTurn.get(b.turn) ?? 0) + 1);
    return { allArrivedMs: done === null ? null : done - t0, arrived: next, whole, inOrder, batches: batches.length,
             linesPerBatch: window.__bench.percentiles(batches.map((b) => b.lines)),
             appendMs: window.__bench.percentiles(batches.map((b) => b.appendMs)),
             mostBatchesInOneTurn: Math.max(0, ...perTurn.values()),
             refreshMs: window.__bench.percentiles(paints.map((p) => p.refreshMs)),
             renderMs: window.__bench.percentiles(paints.filter((p) => p.renderMs !== null).map((p) => p.renderMs)), ...blocks };`,
  command, LONG_LINES, LONG_BYTES, (LONG_BOUND_S - 20) * 1000);
  sampling = false;
  await sampler;
  return { ...page, idleLongestBlockMs: idleBlocks.longestBlockMs, idle, program: spread(samples, 'programMB'), web: spread(samples, 'webMB'), tree: spread(samples, 'treeMB'), samples: samples.length };
}

async function liveTail(app) {
  const path = join(DATA, `velmora-delivery-tail-${process.pid}.log`);
  rmSync(path, { force: true });
  writeFileSync(path, '');
  await sleep(1500);
  const idle = memory(app.pid);
  await app.run(`
    const [path] = args;
    const [tab] = await app.openSpecs([{ kind: 'file', host: 'local', path, tailLines: 0, follow: true, label: 'tail' }]);
    app.benchTail = tab;
    return true;`, path);
  const writer = spawn(WRITER, ['write', path, '--rate', String(TAIL_RATE), '--seconds', String(TAIL_S)], { stdio: 'ignore' });
  const written = new Promise((resolve) => writer.on('exit', resolve));
  const samples = [];
  const end = Date.now() + TAIL_S * 1000;
  while (Date.now() < end) {
    await sleep(Math.min(5000, Math.max(0, end - Date.now())));
    samples.push({ at: Date.now(), ...memory(app.pid), size: await app.exec('return app.benchTail.store.size') });
  }
  await written;
  // Whole lines in the file (the writer's last line has no end, so it is not one yet).
  const lines = Number(execFileSync('wc', ['-l', path], { encoding: 'utf8' }).trim().split(/\s+/)[0]);
  // The lines still under way reach the store after the writer ended; bounded.
  const count = () => app.exec('const s = app.benchTail.store; return { size: s.size, trimmed: s.trimmed ?? 0 }');
  let stored = await count();
  for (let i = 0; i < 60 && stored.size + stored.trimmed < lines; i++) {
    await sleep(500);
    stored = await count();
  }
  rmSync(path, { force: true });
  const above = (key) => Math.max(...samples.map((s) => s[key])) - idle[key];
  return { idle, programAboveIdleMB: above('programMB'), webAboveIdleMB: above('webMB'), treeAboveIdleMB: above('treeMB'),
           received: stored.size + stored.trimmed, written: lines, samples };
}

if (STEPS.includes('longlines')) {
  try {
    results.longlines = await withProgram(longLines);
  } catch (e) {
    results.longlines = { notMeasured: String(e.message).slice(0, 300) };
  }
  console.error(`delivery: longlines ${JSON.stringify(results.longlines).slice(0, 400)}`);
}
if (STEPS.includes('tail') && WRITER) {
  try {
    results.tail = await withProgram(liveTail);
  } catch (e) {
    results.tail = { notMeasured: String(e.message).slice(0, 300) };
  }
  console.error(`delivery: tail ${JSON.stringify({ ...results.tail, samples: undefined })}`);
}
results.loadAfter = loadavg();
writeFileSync(OUT, JSON.stringify(results, null, 2) + '\n');
