import test from 'node:test';
import assert from 'node:assert/strict';
import { savedFontSize, savedMaxLines, continuationError } from '../../src/dialogs/settings.js';
import { normalizeRules } from '../../src/model/rules.js';
import { LogStore } from '../../src/model/logstore.js';
import { DEFAULT_CONT_RE } from '../../src/model/presets.js';
import { badRulePattern, newRule } from '../../src/dialogs/ruleseditor.js';
import { checkStatus, installQuestion } from '../../src/dialogs/updatecheck.js';

test('font size and buffer fields are replaced or clamped, never refused', () => {
  for (const [text, want] of [['40', 30], ['2', 8], ['', 12.5], ['0', 12.5], ['abc', 12.5], ['14', 14], ['12.5', 12.5]]) {
    assert.equal(savedFontSize(text), want, `font ${text}`);
  }
  for (const [text, want] of [['5000', 10000], ['', 1000000], ['0', 1000000], ['x', 1000000], ['5000000', 5000000]]) {
    assert.equal(savedMaxLines(text), want, `buffer ${text}`);
  }
});

test('the continuation pattern is checked as the store compiles it, without flags', () => {
  assert.equal(continuationError(''), null);
  assert.equal(continuationError('^\\s+at '), null);
  // Accepted without the Unicode flag, which would reject it.
  assert.equal(continuationError('[\\w-\\d]'), null);
  assert.match(continuationError('('), /./);
});

test('an imported malformed rule list becomes rules the editor can show', () => {
  const rules = normalizeRules([1, null, { pattern: 5, fg: 'red;position:fixed' }]);
  assert.equal(rules.length, 1);
  assert.deepEqual({ ...rules[0], id: undefined }, {
    id: undefined, name: '', pattern: '', regex: false, caseSensitive: false, scope: 'match', fg: '', bg: '', bold: false, italic: false, enabled: false,
  });
  assert.equal(badRulePattern({ ...newRule(), regex: true, pattern: 'ORA-(' }), true);
  assert.equal(badRulePattern({ ...newRule(), regex: false, pattern: 'ORA-(' }), false);
  assert.equal(badRulePattern({ ...newRule(), regex: true, pattern: '' }), false);
  assert.equal(badRulePattern({ ...newRule(), regex: true, pattern: '(a+)+$' }), true, 'a freezing expression is marked');
});

test('a continuation pattern that would freeze the page is refused, and the store keeps the built-in one', () => {
  assert.match(continuationError('(\\s+\\S*)*x'), /too long/);
  assert.equal(continuationError('^\\s+at '), null);
  const store = new LogStore({ contRe: '(\\s+\\S*)*x' });
  assert.equal(store.contRe.source, new RegExp(DEFAULT_CONT_RE).source);
});

test('the update status names the release date only when it can be read', () => {
  const day = new Date('2026-11-05T08:00:00Z').toLocaleDateString();
  const cases = [
    [{ available: true, latest: '1.3.0', published: '2026-11-05T08:00:00Z' }, { text: `Version 1.3.0 is available, released ${day}.`, cls: 'new' }],
    [{ available: true, latest: '1.3.0', published: null }, { text: 'Version 1.3.0 is available.', cls: 'new' }],
    [{ available: true, latest: '1.3.0', published: '' }, { text: 'Version 1.3.0 is available.', cls: 'new' }],
    [{ available: true, latest: '1.3.0', published: 'soon' }, { text: 'Version 1.3.0 is available.', cls: 'new' }],
    [{ available: false, latest: '1.2.0' }, { text: 'Velmora 1.2.0 is the latest version.', cls: '' }],
  ];
  for (const [result, want] of cases) assert.deepEqual(checkStatus(result, '1.2.0'), want, JSON.stringify(result));
});

test('a portable copy is told that the installer leaves it as it is', () => {
  assert.equal(installQuestion({ latest: '2.0.0', installed: true }).split('\n\n').length, 2);
  const portable = installQuestion({ latest: '2.0.0', installed: false }).split('\n\n');
  assert.equal(portable.length, 3);
  assert.match(portable[0], /installer for version 2\.0\.0,/);
  assert.match(portable[2], /^This copy is a portable copy/);
});
