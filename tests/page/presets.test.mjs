import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LV, LV_NAMES, WORD_LV, ZONES, MONTHS, TS_HEAD, JF, DEFAULT_CONT_RE, SOURCE_COLORS, MAXIMO_PATH_HINTS,
  WORD_RE,
  stripPrefix, detectLevel, parseTimestamp, formatJson, defaultRules, builtinFilterPresets,
} from '../../src/model/presets.js';
import * as presets from '../../src/model/presets.js';
import * as lineheads from '../../src/model/lineheads.js';
import { formatJsonCases, presetResults } from './cases/presets-cases.mjs';

test('case tables', async (t) => {
  const results = presetResults({ ...presets, ...lineheads }, process.env.TZ);
  for (const suite of new Set(results.map((r) => r.suite))) {
    await t.test(suite, async (t2) => {
      for (const r of results.filter((x) => x.suite === suite)) {
        await t2.test(r.name, () => assert.deepEqual(r.got, r.want, suite.includes('time') ? showTimes(r) : undefined));
      }
    });
  }
});

function showTimes({ got, want }) {
  const iso = (v) => (v === null ? 'null' : new Date(v).toISOString());
  return `${iso(got)} != ${iso(want)}`;
}

test('no JSON rendering contains a line feed', () => {
  for (const [, text] of formatJsonCases) {
    const out = formatJson(text);
    if (out !== null) assert.ok(!out.includes('\n'), out);
  }
  const multi = formatJson(JSON.stringify({ time: 'a\nb', level: 'x\ny', thread: 't\r\nu', logger: ['l\n'], messageId: 'i\nd', msg: { m: 'a\nb' } }));
  assert.ok(!multi.includes('\n'), multi);
});

test('non-text input gives no level, no time and no rendering', () => {
  for (const v of [null, undefined, 5, {}]) {
    assert.equal(detectLevel(v), 0);
    assert.equal(parseTimestamp(v), null);
    assert.equal(formatJson(v), null);
    assert.equal(stripPrefix(v), '');
  }
});

test('level scale and tables', () => {
  assert.deepEqual(LV, { NONE: 0, TRACE: 1, DEBUG: 2, INFO: 3, WARN: 4, ERROR: 5 });
  assert.deepEqual(LV_NAMES, ['OTHER', 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR']);
  assert.equal(Object.keys(WORD_LV).length, 21);
  assert.equal(Object.keys(ZONES).length, 19);
  assert.equal(Object.keys(MONTHS).length, 12);
  assert.equal(TS_HEAD, 40);
  assert.equal(JF.level.includes('log.level'), true);
  assert.equal(SOURCE_COLORS.length, 12);
  assert.equal(SOURCE_COLORS[0], '#58a6ff');
  assert.equal(MAXIMO_PATH_HINTS.length, 9);
  // Every word the level pattern knows has a level.
  for (const w of WORD_RE.source.match(/\(([A-Z|]+)\)/)[1].split('|')) assert.ok(w in WORD_LV, w);
});

test('continuation pattern', async (t) => {
  const re = new RegExp(DEFAULT_CONT_RE);
  const cases = [
    ['exception class with a message', 'java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist', true],
    ['exception class alone', 'com.x.FooError', true],
    ['indented line', '   anything', true],
    ['tab-indented frame', '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:509)', true],
    ['frame without indentation', 'at a.b.C$1.<init>(C.java:1)', true],
    ['caused by', 'Caused by: x', true],
    ['more frames', '\t... 42 more', true],
    ['frames omitted', '... 3 common frames omitted', true],
    ['suppressed', '  Suppressed: x', true],
    ['ordinary line', 'INFO started', false],
    ['blank line', '', false],
    ['only white space', '   ', false],
  ];
  for (const [name, text, cont] of cases) await t.test(name, () => assert.equal(re.test(text), cont));
});

test('default highlight rules', () => {
  const a = defaultRules();
  const b = defaultRules();
  assert.equal(a.length, 19);
  assert.deepEqual(a.map((r) => r.id), Array.from({ length: 19 }, (_, i) => 'r' + (i + 1)));
  assert.deepEqual(a, b);
  a[0].pattern = 'changed';
  assert.notEqual(b[0].pattern, 'changed');
  for (const r of a) {
    assert.equal(r.regex, true);
    assert.equal(r.enabled, true);
    assert.ok(r.scope === 'match' || r.scope === 'line');
    for (const c of [r.fg, r.bg]) assert.match(c, /^(?:#[0-9a-f]{6})?$/);
  }
  assert.equal(a.filter((r) => r.scope === 'line').length, 1);
  assert.deepEqual(a[2], {
    id: 'r3', name: 'Maximo / WAS error IDs', pattern: String.raw`\b(?:BMXAA|CW[A-Z]{2,4}|SRVE|WSVR|DSRA|J2CA|SESN|TRAS|ADMN|WTRN|SECJ)\d{4,5}E\b`,
    regex: true, caseSensitive: true, scope: 'match', fg: '#ffffff', bg: '#b42318', bold: true, italic: false, enabled: true,
  });
});

test('the id rules colour fewer component prefixes than level detection reads', async (t) => {
  const byName = Object.fromEntries(defaultRules().map((r) => [r.name, new RegExp(r.pattern)]));
  const coloured = ['BMXAA', 'CWWKZ', 'CWSIA', 'SRVE', 'WSVR', 'DSRA', 'J2CA', 'SESN', 'TRAS', 'ADMN', 'WTRN', 'SECJ'];
  const levelOnly = ['CNTR', 'WSWS', 'JSPG', 'CHFW', 'TCPC'];
  const cases = [
    ...coloured.flatMap((p) => [[`${p}1234E`, 'Maximo / WAS error IDs'], [`${p}12345W`, 'Maximo / WAS warning IDs'], [`${p}1234A`, 'Maximo / WAS info IDs']]
      .map(([id, rule]) => [id, rule, true])),
    ...levelOnly.flatMap((p) => [[`${p}1234E`, 'Maximo / WAS error IDs'], [`${p}1234W`, 'Maximo / WAS warning IDs'], [`${p}1234I`, 'Maximo / WAS info IDs']]
      .map(([id, rule]) => [id, rule, false])),
  ];
  for (const [id, rule, hit] of cases) await t.test(`${id} ${hit ? 'is' : 'is not'} coloured by "${rule}"`, () => assert.equal(byName[rule].test(`x ${id} y`), hit));
});

test('built-in filter presets', () => {
  const a = builtinFilterPresets();
  assert.equal(a.length, 9);
  assert.notEqual(a[0], builtinFilterPresets()[0]);
  for (const p of a) {
    assert.equal(p.builtin, true);
    assert.equal('includeMode' in p, false);
    for (const item of [...p.includes, ...p.excludes]) assert.equal('enabled' in item, false);
  }
  assert.deepEqual(a.map((p) => p.context), [0, 0, 0, 3, 0, 0, 0, 0, 0]);
  assert.deepEqual(a[0].levels, [5]);
  assert.deepEqual(a[1].levels, [4, 5]);
  assert.equal(a[2].levels, null);
  assert.deepEqual(a[6].includes, [{ pattern: 'crontask', regex: false, caseSensitive: false }]);
  assert.equal(a[8].excludes.length, 1);
});
