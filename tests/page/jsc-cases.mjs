// The engine-sensitive case tables in JavaScriptCore, the web view's own engine, through its shell:
//   TZ=Europe/Berlin jsc -m tests/page/jsc-cases.mjs -- Europe/Berlin
// Prints each failure and a closing 'N passed, N failed'; a failure also ends with an exception,
// so the shell's exit status is non-zero.

import * as presets from '../../src/model/presets.js';
import * as lineheads from '../../src/model/lineheads.js';
import * as rules from '../../src/model/rules.js';
import * as linerender from '../../src/view/linerender.js';
import * as filtermodel from '../../src/model/filtermodel.js';
import * as jsonlayout from '../../src/model/jsonlayout.js';
import { LogStore } from '../../src/model/logstore.js';
import { presetResults } from './cases/presets-cases.mjs';
import { patternResults } from './cases/pattern-cases.mjs';
import { inPlaceResults } from './cases/inplace-cases.mjs';
import { timeRangeResults } from './cases/timerange-cases.mjs';
import { storeViewResults } from './cases/logstore-cases.mjs';
import * as statementmatcher from '../../src/model/statementmatcher.js';
import * as patternguard from '../../src/model/patternguard.js';
import { hostileResults, statementResults } from './cases/hostile-cases.mjs';

const zone = typeof arguments !== 'undefined' ? arguments[0] : undefined;
const results = [...presetResults({ ...presets, ...lineheads }, zone), ...patternResults({ rules, linerender, presets }), ...inPlaceResults(rules), ...timeRangeResults(filtermodel),
  ...hostileResults({ LogStore, presets, rules, jsonlayout }), ...statementResults({ presets, rules, statementmatcher, patternguard })];
// The shell has no MessageChannel; a resolved promise is yield enough for the store's rebuilds.
results.push(...await storeViewResults({ LogStore, compileFilter: rules.compileFilter, presets }, () => Promise.resolve()));
let failed = 0;
for (const r of results) {
  const got = JSON.stringify(r.got);
  const want = JSON.stringify(r.want);
  if (got === want) continue;
  failed++;
  print(`not ok - ${r.suite}: ${r.name}: got ${got}, want ${want}`);
}
print(`${results.length - failed} passed, ${failed} failed`);
if (failed) throw new Error(`${failed} engine cases failed`);
