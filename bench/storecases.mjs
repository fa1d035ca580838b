// The log store's figures, engine-neutral: node runs them through bench/store.mjs, the web view's
// engine through its shell (bench/store-jsc.mjs). The caller hands in the modules, a clock, a way
// to give the thread back and, where the engine has one, a way to read the heap.
import { joinLines } from '../src/model/storebatch.js';
import { mixedBatches } from './page/mixedlog.mjs';

const BATCH = 20000;

// Batches as the page receives them: one flat joined text with the wide lines apart, as the shell
// hands it over (one byte a character, as a text without wide lines is in the engine; the
// generator's texts are built by concatenation, which the join flattens).
function* delivered(count, seed) {
  for (const { s, lines, marks } of mixedBatches(count, BATCH, seed)) yield { s, lines: joinLines(lines), marks };
}

// Times each stretch of work between two yields of the store, on the clock and, where the engine
// tells, in the process's processor time (which a busy machine's waits for a core leave out, and
// which the engine's helper threads add to).
function blockTimer(env) {
  const blocks = [];
  const cpuBlocks = [];
  const cpu = env.cpuMs ?? (() => 0);
  let last = 0;
  let lastCpu = 0;
  const end = () => {
    blocks.push(env.now() - last);
    cpuBlocks.push(cpu() - lastCpu);
  };
  const begin = () => {
    last = env.now();
    lastCpu = cpu();
  };
  return {
    blocks,
    cpuBlocks,
    start() {
      blocks.length = 0;
      cpuBlocks.length = 0;
      begin();
    },
    stop: end,
    async yieldFn() {
      end();
      await env.yieldFn();
      begin();
    },
  };
}

const round = (v) => (v === null ? null : +v.toFixed(1));

function ingest(env, st, batches) {
  let lines = 0;
  let largest = 0;
  let trimMs = null;
  const t0 = env.now();
  for (const { s, lines: texts, marks } of batches) {
    const trimmedBefore = st.trimmed ?? 0;
    const a = env.now();
    st.append(s, texts, marks);
    const ms = env.now() - a;
    if ((st.trimmed ?? 0) > trimmedBefore) trimMs = ms;
    largest = Math.max(largest, ms);
    lines += texts.count;
  }
  const ms = env.now() - t0;
  return { linesPerSecond: Math.round(lines / (ms / 1000)), largestAppendMs: round(largest), trimAppendMs: round(trimMs) };
}

// Runs `start` (which returns the store's promise) with the blocks between yields timed.
async function timed(env, timer, start) {
  const t0 = env.now();
  timer.start();
  let progress = 0;
  await start(() => progress++);
  timer.stop();
  const figures = { ms: round(env.now() - t0), longestBlockMs: round(Math.max(...timer.blocks)), progressReports: progress };
  if (env.cpuMs) figures.longestBlockCpuMs = round(Math.max(...timer.cpuBlocks));
  return figures;
}

function watchProgress(st, count) {
  st.onChange = (kind) => {
    if (kind === 'progress') count();
  };
}

export function rebuildCases(span) {
  const third = (span.max - span.min) / 3;
  return [
    ['plain text', { includes: [{ pattern: 'BMXAA4214E' }] }],
    ['case-insensitive regex', { includes: [{ pattern: 'ora-0094[0-9]|sqlsyntax', regex: true }] }],
    ['exclude', { excludes: [{ pattern: 'com.example.Worker' }] }],
    ['all of two includes', { includeMode: 'all', includes: [{ pattern: 'ERROR' }, { pattern: 'pool-3' }] }],
    ['level set', { levels: [4, 5] }],
    ['context 3', { includes: [{ pattern: 'BMXAA4214E' }], context: 3 }],
    ['time range, context 3', { time: { from: span.min + third, to: span.min + 2 * third }, context: 3 }],
    ['levels, regex, context 1', { levels: [4, 5], includes: [{ pattern: 'BMXAA\\d{4}[EW]|503', regex: true }], context: 1 }],
  ];
}

// env: { LogStore, compileFilter, compilePattern, scanHits, now, yieldFn, cpuMs and heapBytes (or null),
// lines, tailLines, only (a set of sections, or null for all) }.
export async function storeFigures(env) {
  const { LogStore, compileFilter } = env;
  const total = env.lines;
  const want = (name) => !env.only || env.only.has(name);
  const out = { lines: total };
  const timer = blockTimer(env);
  const batches = [...delivered(total, 42)];
  // The first ingest runs in code the engine has not compiled yet, into a heap that still grows;
  // the later ones show the steady rate of a page that has taken in lines before.
  let st = null;
  out.ingest = {};
  for (const run of ['cold', 'warm', 'warm again']) {
    st = null;
    st = new LogStore({ maxLines: total, yieldFn: timer.yieldFn, now: env.now });
    out.ingest[run] = ingest(env, st, batches);
  }
  // The two stores let go above are no part of what follows.
  globalThis.gc?.();
  out.entries = st.nextEntry - st.firstEntry;

  const t0 = env.now();
  const span = st.timeSpan();
  out.firstTimeSpanMs = round(env.now() - t0);

  if (want('rebuild')) {
    out.rebuild = {};
    for (const [name, f] of rebuildCases(span)) {
      const r = await timed(env, timer, (count) => {
        watchProgress(st, count);
        return st.setFilter(compileFilter(f));
      });
      out.rebuild[name] = { ...r, viewLength: st.viewLength() };
      await st.setFilter(null);
    }
  }

  if (want('reprocess')) {
    out.reprocess = {};
    for (const group of [false, true]) {
      const r = await timed(env, timer, (count) => {
        watchProgress(st, count);
        st.group = group;
        return st.reprocess();
      });
      out.reprocess[`group ${group ? 'on' : 'off'}`] = { ...r, entries: st.nextEntry - st.firstEntry };
    }
  }

  if (want('tail')) out.tail = await liveTail(env, st, timer);
  st.onChange = null;
  return out;
}

// The store at its limit, a filter and a search on: each batch is appended, the view's hit list
// extended, as a page does per frame. Heap before and after, when the engine tells.
async function liveTail(env, st, timer) {
  const { compileFilter, compilePattern, scanHits } = env;
  await st.setFilter(compileFilter({ levels: [3, 4, 5] }));
  const search = compilePattern({ pattern: 'error', regex: false, caseSensitive: false });
  const scan = { store: st, hits: [], hitScan: st.firstId - 1 };
  await scanHits(scan, search.test, { now: env.now, yieldFn: env.yieldFn });
  // Every line replaced once before the heap is read: the ingest's batches still hold the first ones.
  for (const b of delivered(st.maxLines * 1.1, 7)) st.append(b.s, b.lines, b.marks);
  await scanHits(scan, search.test, { now: env.now, yieldFn: env.yieldFn });
  const heap0 = env.heapBytes ? env.heapBytes() : null;
  let lines = 0;
  let largestAppend = 0;
  let largestScan = 0;
  let trims = 0;
  // The batches are made as the tail goes, as a writer would; only the store's work is timed.
  let busy = 0;
  for (const b of delivered(env.tailLines, 99)) {
    const before = st.trimmed;
    const a = env.now();
    st.append(b.s, b.lines, b.marks);
    const m = env.now();
    await scanHits(scan, search.test, { now: env.now, yieldFn: env.yieldFn });
    largestAppend = Math.max(largestAppend, m - a);
    const done = env.now();
    largestScan = Math.max(largestScan, done - m);
    busy += done - a;
    if (st.trimmed !== before) trims++;
    lines += b.lines.count;
  }
  const heap1 = env.heapBytes ? env.heapBytes() : null;
  return {
    linesPerSecond: Math.round(lines / (busy / 1000)), largestAppendMs: round(largestAppend), largestScanMs: round(largestScan),
    trims, size: st.size, viewLength: st.viewLength(), hits: scan.hits.length,
    heapGrowthMB: heap0 === null ? null : round((heap1 - heap0) / 1048576),
  };
}
