import test from 'node:test';
import assert from 'node:assert/strict';
import * as rules from '../../src/model/rules.js';
import * as presets from '../../src/model/presets.js';
import * as jsonlayout from '../../src/model/jsonlayout.js';
import { LogStore } from '../../src/model/logstore.js';
import { hostileResults } from './cases/hostile-cases.mjs';

test('hostile lines', async (t) => {
  for (const r of hostileResults({ LogStore, presets, rules, jsonlayout })) await t.test(r.name, () => assert.deepEqual(r.got, r.want));
});
