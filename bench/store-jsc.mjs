// bench/store.mjs in JavaScriptCore, the web view's engine, through its shell (which has no
// MessageChannel: a timer gives the thread back):
//   jsc -m bench/store-jsc.mjs -- [LINES [TAIL [SECTIONS]]]
import { LogStore } from '../src/model/logstore.js';
import { compileFilter, compilePattern } from '../src/model/rules.js';
import { scanHits } from '../src/model/hitscan.js';
import { storeFigures } from './storecases.mjs';

const args = typeof arguments !== 'undefined' ? arguments : [];
const lines = Number(args[0] ?? 1000000);
const figures = await storeFigures({
  LogStore, compileFilter, compilePattern, scanHits, now: () => performance.now(),
  yieldFn: () => new Promise((resolve) => setTimeout(resolve, 0)), heapBytes: null,
  lines, tailLines: Number(args[1] ?? lines * 2), only: args[2] ? new Set(args[2].split(',')) : null,
});
print(JSON.stringify(figures, null, 1));
