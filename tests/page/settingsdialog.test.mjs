import test from 'node:test';
import assert from 'node:assert/strict';
import { savedFontSize, savedMaxLines, continuationError } from '../../src/settingsdialog.js';
import { normalizeRules } from '../../src/rules.js';
import { badRulePattern, newRule } from '../../src/ruleseditor.js';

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
});
