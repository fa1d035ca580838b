// Development loop for the log store under node: ingests the benchmarks' mixed log (two sources)
// in 20,000-line batches, then trims and rebuilds a filter. Prints figures only; targets belong to the benchmarks that run in the web view.
//
//   node bench/store.mjs [--lines N] [--json FILE]     (N lines, also the buffer limit; default 1,000,000)

import { writeFileSync } from 'node:fs';
import { LogStore, yieldToEventLoop } from '../src/logstore.js';
import { compileFilter } from '../src/rules.js';
import { mixedBatches } from './page/fixture.mjs';

const BATCH = 20000;
const DEFAULT_LIMIT = 1000000;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// Times each stretch of a rebuild between two yields.
function blockTimer() {
  const blocks = [];
  let last = 0;
  return {
    blocks,
    start() {
      blocks.length = 0;
      last = performance.now();
    },
    stop() {
      blocks.push(performance.now() - last);
    },
    async yieldFn() {
      blocks.push(performance.now() - last);
      await yieldToEventLoop();
      last = performance.now();
    },
  };
}

function ingest(st, batches) {
  let lines = 0;
  let largest = 0;
  let trimMs = null;
  const t0 = performance.now();
  for (const { s, lines: texts, marks } of batches) {
    const trimmedBefore = st.trimmed ?? 0;
    const a = performance.now();
    st.append(s, texts, marks);
    const ms = performance.now() - a;
    if ((st.trimmed ?? 0) > trimmedBefore) trimMs = ms;
    largest = Math.max(largest, ms);
    lines += texts.length;
  }
  return { lines, ms: performance.now() - t0, largest, trimMs };
}

async function main() {
  const total = Number(option('--lines', String(DEFAULT_LIMIT)));
  // Batches reach the page as parsed event payloads: flat strings, as here.
  const pregenerated = [...mixedBatches(total, BATCH)];
  const timer = blockTimer();
  const st = new LogStore({ maxLines: total, yieldFn: timer.yieldFn });

  const load = ingest(st, pregenerated);
  // Past the limit's margin, so that one batch trims the buffer back to 95 %.
  const extra = ingest(st, [...mixedBatches(Math.max(0, st.maxLines * 1.05 - st.size) + BATCH, BATCH, 43)]);

  const filter = compileFilter({ levels: [4, 5], includes: [{ pattern: 'BMXAA\\d{4}[EW]|503', regex: true }], context: 1 });
  const r0 = performance.now();
  timer.start();
  await st.setFilter(filter);
  timer.stop();
  const rebuildMs = performance.now() - r0;

  const figures = {
    lines: load.lines,
    entries: st.nextEntry,
    ingestLinesPerSecond: Math.round(load.lines / (load.ms / 1000)),
    largestAppendMs: +Math.max(load.largest, extra.largest).toFixed(1),
    trimAppendMs: extra.trimMs === null ? null : +extra.trimMs.toFixed(1),
    trimmedLines: st.trimmed ?? 0,
    rebuildMs: +rebuildMs.toFixed(1),
    rebuildLongestBlockMs: +Math.max(...timer.blocks).toFixed(1),
    rebuildYields: timer.blocks.length - 1,
    viewLength: st.viewLength(),
    levelCounts: st.levelCounts,
  };
  for (const [k, v] of Object.entries(figures)) console.log(`${k.padEnd(24)} ${Array.isArray(v) ? v.join(' ') : v}`);
  const out = option('--json', null);
  if (out) writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
}

await main();
