import test from 'node:test';
import assert from 'node:assert/strict';
import * as rules from '../../src/model/rules.js';
import * as presets from '../../src/model/presets.js';
import * as jsonlayout from '../../src/model/jsonlayout.js';
import { LogStore } from '../../src/model/logstore.js';
import * as statementmatcher from '../../src/model/statementmatcher.js';
import * as patternguard from '../../src/model/patternguard.js';
import { hostileResults, statementResults } from './cases/hostile-cases.mjs';

test('hostile lines', async (t) => {
  for (const r of [...hostileResults({ LogStore, presets, rules, jsonlayout }), ...statementResults({ presets, rules, statementmatcher, patternguard })]) await t.test(r.name, () => assert.deepEqual(r.got, r.want));
});
