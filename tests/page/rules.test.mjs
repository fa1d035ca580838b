import test from 'node:test';
import assert from 'node:assert/strict';
import * as rules from '../../src/model/rules.js';
import * as linerender from '../../src/view/linerender.js';
import * as presets from '../../src/model/presets.js';
import { patternResults } from './cases/pattern-cases.mjs';
import { inPlaceResults } from './cases/inplace-cases.mjs';

const { escapeRegex, compilePattern, forEachMatch, compileFilter, compileRules, normalizeRules } = rules;

test('engine-sensitive patterns and rendering', async (t) => {
  for (const r of patternResults({ rules, linerender, presets })) await t.test(r.name, () => assert.deepEqual(r.got, r.want));
});

const SPECIALS = '.*+?^${}()|[]\\';

test('escapeRegex makes every metacharacter literal', () => {
  assert.equal(escapeRegex(SPECIALS), SPECIALS.split('').map((c) => '\\' + c).join(''));
  assert.ok(new RegExp('^' + escapeRegex(SPECIALS) + '$', 'u').test(SPECIALS));
  assert.equal(escapeRegex('a-b/c'), 'a-b/c');
});

test('pattern compilation', async (t) => {
  const cases = [
    ['metacharacters as plain text', { pattern: 'a.b(c)', regex: false }, ['xa.b(c)y'], ['axb(c)']],
    ['plain text ignores case', { pattern: 'ERROR', regex: false }, ['an error'], ['warn']],
    ['case-sensitive plain text', { pattern: 'ERROR', regex: false, caseSensitive: true }, ['ERROR'], ['error']],
    ['a plain pattern beyond ASCII', { pattern: 'ÄRGER', regex: false }, ['kein ärger', 'ÄRGER'], ['arger']],
    ['regular expression', { pattern: 'fo+\\d', regex: true }, ['FOO1'], ['fo']],
    ['case-sensitive expression', { pattern: 'fo+', regex: true, caseSensitive: true }, ['foo'], ['FOO']],
  ];
  for (const [name, p, yes, no] of cases) {
    await t.test(name, () => {
      const cp = compilePattern(p);
      assert.equal(cp.error, null);
      assert.ok(cp.re.global);
      for (const s of yes) assert.equal(cp.test(s), true, s);
      for (const s of no) assert.equal(cp.test(s), false, s);
    });
  }
  await t.test('a regular expression test does not carry its position over', () => {
    const cp = compilePattern({ pattern: 'ab', regex: true });
    assert.equal(cp.test('xab'), true);
    assert.equal(cp.test('xab'), true);
  });
  await t.test('Unicode mode first', () => {
    assert.ok(compilePattern({ pattern: 'a', regex: true }).re.flags.includes('u'));
    assert.ok(!compilePattern({ pattern: 'a', regex: true, caseSensitive: true }).re.flags.includes('i'));
  });
  await t.test('no pattern gives null', () => {
    for (const p of [null, undefined, 'x', {}, { pattern: '' }, { pattern: 5, regex: true }]) assert.equal(compilePattern(p), null);
  });
});

test('walking matches', async (t) => {
  const walk = (re, text, limit) => {
    const out = [];
    forEachMatch(re, text, (s, e) => out.push([s, e]), limit);
    return out;
  };
  await t.test('non-empty matches around empty ones are reported', () => assert.deepEqual(walk(/a*/g, 'baacaa'), [[1, 3], [4, 6]]));
  await t.test('the walk stops at the limit', () => assert.deepEqual(walk(/a/g, 'aaaa', 2), [[0, 1], [1, 2]]));
  await t.test('a non-global expression walks too', () => assert.deepEqual(walk(/a/, 'aba'), [[0, 1], [2, 3]]));
  await t.test('the expression can be walked again', () => {
    const re = /a/g;
    walk(re, 'aaa', 1);
    assert.deepEqual(walk(re, 'aaa'), [[0, 1], [1, 2], [2, 3]]);
  });
});

const ALL = [0, 1, 2, 3, 4, 5];
const inc = (pattern, extra = {}) => ({ pattern, regex: false, ...extra });

test('filters that do nothing compile to null', async (t) => {
  const cases = [
    ['no filter', null],
    ['not an object', 'x'],
    ['nothing set', { levels: null, includes: [], excludes: [] }],
    ['all six levels', { levels: ALL }],
    ['all six levels with repeats', { levels: [0, 1, 2, 3, 4, 5, 5] }],
    ['disabled items only', { includes: [inc('a', { enabled: false })] }],
    ['items without patterns', { includes: [null, 5, 'x', { pattern: 7 }, { pattern: '' }], excludes: 'nope' }],
    ['time bounds that are no numbers', { time: { from: '1000', to: null } }],
    ['infinite time bounds', { time: { from: -Infinity, to: Infinity } }],
  ];
  for (const [name, f] of cases) await t.test(name, () => assert.equal(compileFilter(f), null));
});

test('level sets', async (t) => {
  const shown = (levels) => {
    const f = compileFilter({ levels });
    return ALL.filter((lv) => f.match(['x'], lv, null));
  };
  await t.test('a subset', () => assert.deepEqual(shown([4, 5]), [4, 5]));
  await t.test('an empty list hides everything', () => assert.deepEqual(shown([]), []));
  await t.test('six repeats of one level show only that level', () => assert.deepEqual(shown([5, 5, 5, 5, 5, 5]), [5]));
  await t.test('out-of-range values hide everything', () => assert.deepEqual(shown([7]), []));
  await t.test('values that are no integers do not count', () => assert.deepEqual(shown(['5', 2.5, null, 3]), [3]));
});

test('context is a whole number from 0 to 1000', async (t) => {
  const cases = [['abc', 0], [5000, 1000], [2.5, 2], [-3, 0], [NaN, 0], [Infinity, 0], [undefined, 0], [7, 7]];
  for (const [given, context] of cases) {
    await t.test(String(given), () => assert.equal(compileFilter({ levels: [5], context: given }).context, context));
  }
});

test('time range', () => {
  const from = compileFilter({ time: { from: 1000 } });
  assert.equal(from.timed, true);
  assert.equal(from.match(['x'], 3, 1000), true);
  assert.equal(from.match(['x'], 3, 999), false);
  assert.equal(from.match(['x'], 3, null), false);
  const to = compileFilter({ time: { to: 2000 } });
  assert.equal(to.match(['x'], 3, 2000), true);
  assert.equal(to.match(['x'], 3, 2001), false);
  assert.equal(compileFilter({ levels: [3] }).timed, false);
  // The time test comes first: an untimed entry is hidden whatever its level.
  assert.equal(compileFilter({ levels: [3], time: { from: 0 } }).match(['x'], 3, null), false);
});

test('includes and excludes', async (t) => {
  const cases = [
    ['an include on any line', { includes: [inc('foo')] }, [[['a', 'xfoo'], true], [['a'], false]]],
    ['an exclude on any line hides', { excludes: [inc('bar')] }, [[['a', 'bar'], false], [['a'], true]]],
    ['an exclude beats an include', { includes: [inc('foo')], excludes: [inc('bar')] }, [[['foo bar'], false]]],
    ['any mode: one include is enough', { includes: [inc('foo'), inc('bar')] }, [[['foo'], true], [['x'], false]]],
    ['all mode: every include, on different lines', { includeMode: 'all', includes: [inc('foo'), inc('bar')] },
      [[['foo', 'bar'], true], [['foo'], false]]],
    ['a disabled include does not count', { includes: [inc('foo', { enabled: false }), inc('bar')] }, [[['foo'], false], [['bar'], true]]],
    ['a valid include decides beside an invalid one', { includeMode: 'all', includes: [inc('(', { regex: true }), inc('bar')] },
      [[['bar'], true], [['x'], false]]],
    ['levels and includes together', { levels: [5], includes: [inc('foo')] }, [[['foo'], true, 5], [['foo'], false, 3]]],
  ];
  for (const [name, f, checks] of cases) {
    await t.test(name, () => {
      const cf = compileFilter(f);
      for (const [texts, want, lv = 5] of checks) assert.equal(cf.match(texts, lv, null), want, texts.join('|'));
    });
  }
});

test('a plain pattern tested where a line lies in a longer text agrees with the test of the line alone', async (t) => {
  for (const r of inPlaceResults(rules)) await t.test(r.name, () => assert.deepEqual(r.got, r.want));
});

test('filter errors list the includes first', () => {
  const message = (src) => compilePattern({ pattern: src, regex: true }).error;
  const cf = compileFilter({ excludes: [inc('[', { regex: true })], includes: [inc('(', { regex: true }), inc('ok')] });
  assert.deepEqual(cf.errors, [message('('), message('[')]);
});

test('rule compilation', async (t) => {
  const rule = (extra) => ({ enabled: true, pattern: 'x', regex: false, ...extra });
  await t.test('rules that do not count are left out', () => {
    const cr = compileRules([
      rule({ enabled: false }), rule({ enabled: undefined }), rule({ enabled: 'yes' }), rule({ pattern: '' }),
      rule({ pattern: '(', regex: true }), rule({ fg: '#111111' }),
    ]);
    assert.deepEqual(cr.styles, ['', 'color:#111111;']);
    assert.equal(cr.matchRules.length, 1);
    assert.equal(cr.matchRules[0].style, 1);
    assert.deepEqual(cr.lineRules, []);
  });
  await t.test('CSS text in its order', () => {
    const cr = compileRules([rule({ fg: '#fff', bg: '#000000', bold: true, italic: true })]);
    assert.equal(cr.styles[1], 'color:#fff;background:#000000;border-radius:2px;font-weight:600;font-style:italic;');
  });
  await t.test('rules with the same look get separate entries', () => {
    const cr = compileRules([rule({ fg: '#111' }), rule({ fg: '#111' })]);
    assert.deepEqual(cr.styles, ['', 'color:#111;', 'color:#111;']);
    assert.deepEqual(cr.matchRules.map((m) => m.style), [1, 2]);
  });
  await t.test('line rules', () => {
    const cr = compileRules([rule({ scope: 'line', pattern: 'at ', fg: '#7d8590' })]);
    assert.equal(cr.styles.length, 1);
    assert.equal(cr.lineRules.length, 1);
    const lr = cr.lineRules[0];
    assert.equal(lr.test('  at x'), true);
    assert.deepEqual({ fg: lr.fg, bg: lr.bg, bold: lr.bold, italic: lr.italic }, { fg: '#7d8590', bg: '', bold: false, italic: false });
  });
  await t.test('colours other than hexadecimal ones are dropped', () => {
    const cr = compileRules([rule({ fg: 'red;position:fixed;inset:0', bg: '#12345g' }), rule({ scope: 'line', bg: 'url(x)' })]);
    assert.equal(cr.styles[1], '');
    assert.equal(cr.lineRules[0].bg, '');
  });
  await t.test('junk does not throw', () => {
    for (const junk of [undefined, null, 5, 'x', {}, [1, null, 'x', [], { enabled: true, pattern: 5 }, { enabled: true }]]) {
      const cr = compileRules(junk);
      assert.deepEqual(cr.styles, ['']);
      assert.deepEqual(cr.matchRules, []);
    }
  });
});

test('rule normalisation', async (t) => {
  await t.test('hostile and malformed members', () => {
    const out = normalizeRules([1, null, 'x', [], { pattern: 5, fg: 'red;position:fixed', enabled: 'yes' }]);
    assert.equal(out.length, 1);
    const [r] = out;
    assert.match(r.id, /^r-[0-9a-z]{1,8}$/);
    assert.deepEqual({ ...r, id: undefined }, {
      id: undefined, name: '', pattern: '', regex: false, caseSensitive: false, scope: 'match',
      fg: '', bg: '', bold: false, italic: false, enabled: false,
    });
  });
  await t.test('a well-formed rule stays as it is', () => {
    const rule = { id: 'r7', name: 'n', pattern: 'p', regex: true, caseSensitive: true, scope: 'line', fg: '#abc', bg: '#A1B2C3', bold: true, italic: true, enabled: true };
    assert.deepEqual(normalizeRules([rule]), [rule]);
  });
  await t.test('not a list', () => assert.deepEqual(normalizeRules({ a: 1 }), []));
});

test('a rules file is read only when it holds rules, and says how many entries it left out', () => {
  const cases = [
    ['an object', { highlightRules: [{ pattern: 'x' }] }, 'not a rules file'],
    ['a text', 'rules', 'not a rules file'],
    ['a list of junk', [1, null, 'x', ['y'], { pattern: 5, fg: 'red' }], 'no highlight rule'],
    ['an empty list', [], 'no highlight rule'],
    ['rules among junk', [{ pattern: 'a' }, 7, { name: 'named' }, null], [['a', 'named'], 2]],
    ['only rules', [{ pattern: 'a', enabled: true }], [['a'], 0]],
  ];
  for (const [name, data, want] of cases) {
    const got = rules.readRulesFile(data);
    if (typeof want === 'string') assert.match(got.error, new RegExp(want), name);
    else assert.deepEqual([got.rules.map((r) => r.pattern || r.name), got.dropped], want, name);
  }
});
