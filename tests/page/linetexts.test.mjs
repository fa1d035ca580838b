import test from 'node:test';
import assert from 'node:assert/strict';
import {
  excludeLikePattern, quickHighlightRule, QUICK_COLORS, lineMatches, shortPiece, joinedLines, exportText, exportFileName,
} from '../../src/model/linetexts.js';
import { LogStore } from '../../src/model/logstore.js';

test('"Exclude lines like this" generalises numbers and strips known headers', () => {
  const cases = [
    ['[11/5/26 10:00:01:000 UTC] 0000002a SessionMgr    I   Session 42 closed after 1500 ms', String.raw`Session \d+ closed after \d+ ms`],
    ['Request 2026-11-05 took 12:30:45', 'Request .*?took .*?'],
    ['05 Nov 2026 10:00:00:123 Job 77 failed', String.raw`Job \d+ failed`],
    ['version 4.2.1 (build)', String.raw`version \d+\.\d+\.\d+ \(build\)`],
    ['[pod/web-1] 2026-11-05T10:00:00Z user 7 logged in', String.raw`user \d+ logged in`],
    ['a*b[c]', String.raw`a\*b\[c\]`],
    [`${'x'.repeat(119)}12345`, `${'x'.repeat(119)}\\d+`],
  ];
  for (const [line, want] of cases) {
    const got = excludeLikePattern(line);
    assert.equal(got, want, line);
    assert.doesNotThrow(() => new RegExp(got), line);
  }
  assert.match('Session 7 closed after 3 ms', new RegExp(excludeLikePattern(cases[0][0])));
});

test('quick highlight rules take the seven colour pairs in turn, counted by their ★ names', () => {
  const rules = [{ name: 'Level ERROR' }];
  for (let k = 0; k < 8; k++) {
    const rule = quickHighlightRule(`piece ${k}`, false, true, rules, `r-${k}`);
    assert.deepEqual([rule.fg, rule.bg], QUICK_COLORS[k % 7]);
    rules.unshift(rule);
  }
  assert.deepEqual([rules[0].fg, rules[0].bg], ['#000000', '#ffd33d']);
  const long = quickHighlightRule('y'.repeat(50), 1, 0, [], 'r-x');
  assert.deepEqual(long, {
    id: 'r-x', name: `★ ${'y'.repeat(40)}`, pattern: 'y'.repeat(50), regex: true, caseSensitive: false,
    scope: 'match', fg: '#000000', bg: '#ffd33d', bold: true, italic: false, enabled: true,
  });
  rules[0].name = 'renamed';
  assert.equal(quickHighlightRule('z', false, true, rules, 'r-z').bg, QUICK_COLORS[0][1]);
});

test('a line\'s matches skip empty ones; a line without any gives one empty range', () => {
  assert.deepEqual(lineMatches(/timeout/gi, 'timeout a timeout b TIMEOUT'), [[0, 7], [10, 17], [20, 27]]);
  assert.deepEqual(lineMatches(/x*/g, 'axxb'), [[1, 3]]);
  assert.deepEqual(lineMatches(/q/g, 'abc'), [[0, 0]]);
  assert.equal(lineMatches(/a/g, 'a'.repeat(1500)).length, 1000);
});

test('menu pieces are cut to 30 characters', () => {
  assert.equal(shortPiece('a'.repeat(30)), 'a'.repeat(30));
  assert.equal(shortPiece('b'.repeat(31)), `${'b'.repeat(30)}…`);
});

function mergedStore() {
  const store = new LogStore({ json: true });
  store.append(0, ['first a', '{"message":"hello","level":"info"}']);
  store.append(1, ['from b']);
  return store;
}

test('exported text: raw texts, labels in a merged tab (removed slots count), a final LF', () => {
  const store = mergedStore();
  const ids = [0, 1, 2];
  assert.equal(exportText(store, ids, [{ label: 'a.log' }]), 'first a\n{"message":"hello","level":"info"}\nfrom b\n');
  assert.equal(exportText(store, ids, [{ label: 'a.log' }, { label: 'b.log', removed: true }]),
    '[a.log] first a\n[a.log] {"message":"hello","level":"info"}\n[b.log] from b\n');
  assert.equal(exportText(store, [2], [{ label: 'a.log' }, {}]), '[2] from b\n');
  assert.equal(exportText(store, [], [{}]), '');
  assert.equal(joinedLines(store, ids, false), 'first a\nINFO hello\nfrom b');
  assert.equal(joinedLines(store, [1], true), '{"message":"hello","level":"info"}');
});

test('export file names', () => {
  const cases = [
    ['my tab', true, 'my_tab-filtered.log'],
    ['★ prod', false, '_prod.log'],
    ['', false, 'log.log'],
    ['a/b:c..d', false, 'a_b_c..d.log'],
    ['ünï code', false, '_n_code.log'],
    ['app.log', false, 'app.log'],
    ['app.log', true, 'app-filtered.log'],
    ['SystemOut.LOG', false, 'SystemOut.log'],
    ['.log', false, '.log.log'],
    ['server.log +2', false, 'server.log_2.log'],
  ];
  for (const [title, filtered, want] of cases) assert.equal(exportFileName(title, filtered), want);
});
