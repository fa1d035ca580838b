// Development loop for the log store under node: ingests the benchmarks' mixed log (two sources)
// in 20,000-line batches, asks the first time span, rebuilds filters, toggles grouping and runs a
// live tail at the limit with a search (bench/storecases.mjs). Prints figures only; targets
// belong to the benchmarks that run in the web view. bench/store-jsc.mjs runs the same in the
// web view's engine.
//
//   node --expose-gc bench/store.mjs [--lines N] [--tail N] [--only a,b] [--json FILE]
//     (N lines, also the buffer limit; default 1,000,000; sections: rebuild, reprocess, tail)

import { writeFileSync } from 'node:fs';
import { LogStore, yieldToEventLoop } from '../src/model/logstore.js';
import { compileFilter, compilePattern } from '../src/model/rules.js';
import { scanHits } from '../src/model/hitscan.js';
import { storeFigures } from './storecases.mjs';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const heapBytes = () => {
  globalThis.gc?.();
  return process.memoryUsage().heapUsed + process.memoryUsage().arrayBuffers;
};

const lines = Number(option('--lines', '1000000'));
const only = option('--only', null);
const figures = await storeFigures({
  LogStore, compileFilter, compilePattern, scanHits, now: () => performance.now(), yieldFn: yieldToEventLoop,
  cpuMs: () => { const u = process.cpuUsage(); return (u.user + u.system) / 1000; },
  heapBytes: globalThis.gc ? heapBytes : null, lines, tailLines: Number(option('--tail', String(lines * 2))),
  only: only ? new Set(only.split(',')) : null,
});
console.log(JSON.stringify(figures, null, 1));
const out = option('--json', null);
if (out) writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
