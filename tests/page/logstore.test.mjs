import test from 'node:test';
import assert from 'node:assert/strict';
import { LogStore, MAX_ENTRY_LINES } from '../../src/model/logstore.js';
import { rowClass } from '../../src/view/logpaint.js';
import { compileFilter } from '../../src/model/rules.js';
import * as presets from '../../src/model/presets.js';
import { DEFAULT_CONT_RE } from '../../src/model/presets.js';
import { WAS_O } from './cases/presets-cases.mjs';
import { storeViewResults } from './cases/logstore-cases.mjs';

const include = (pattern, extra = {}) => compileFilter({ includes: [{ pattern, regex: false }], ...extra });
// The store read through its accessors: the view's ids (null without a view) and the entry records.
const viewIds = (st) => (st.view ? Array.from({ length: st.viewLength() }, (_, i) => st.viewId(i)) : null);
const entriesOf = (st) => Array.from({ length: st.nextEntry - st.firstEntry }, (_, k) => st.entry(st.firstEntry + k));
const entryShape = (st) => entriesOf(st).map((e) => ({ lines: e.lines, lv: e.lv }));
const settle = () => new Promise((resolve) => setImmediate(resolve));

// A rebuild that yields after every slice, and yields only when the test says so.
function steppedStore(options = {}) {
  const waiting = [];
  let clock = 0;
  const st = new LogStore({ sliceSize: 10, sliceMs: 0, now: () => (clock += 1), yieldFn: () => new Promise((r) => waiting.push(r)), ...options });
  const reports = [];
  st.onChange = (kind, fraction) => reports.push([kind, fraction]);
  return {
    st,
    reports,
    waiting,
    async resumeAll() {
      while (waiting.length) {
        waiting.shift()();
        await settle();
      }
    },
  };
}

// `compiled` with its tests counted (`tested`) and `onTest` called before each.
function costly(compiled, onTest = () => {}) {
  const matchLines = compiled.matchLines;
  compiled.tested = 0;
  compiled.matchLines = (...args) => {
    onTest();
    compiled.tested++;
    return matchLines(...args);
  };
  return compiled;
}

// The view a full rebuild gives, computed independently from the store's entries.
function expectedView(st, filter) {
  const entries = entriesOf(st);
  const flags = entries.map((e) => e.m === 1 || (!e.dead && e.lines.length > 0
    && filter.match(e.lines.map((id) => st.line(id).t), e.lv, e.ts ?? null)));
  const C = filter.context;
  const ids = [];
  entries.forEach((e, k) => {
    if (flags.slice(Math.max(0, k - C), k + C + 1).some(Boolean)) ids.push(...e.lines);
  });
  return ids.sort((a, b) => a - b);
}

test('grouping', async (t) => {
  await t.test('a WebSphere error with its stack trace is one entry', () => {
    const st = new LogStore();
    const added = st.append(0, [WAS_O, 'java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist',
      '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:509)', 'Caused by: psdi.util.MXSystemException: BMXAA4214E']);
    assert.deepEqual(added, { added: 4, newErrors: 1 });
    assert.deepEqual(entryShape(st), [{ lines: [0, 1, 2, 3], lv: 5 }]);
    assert.deepEqual(st.levelCounts, [0, 0, 0, 0, 0, 1]);
    assert.deepEqual(st.line(2), { t: '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:509)', s: 0, e: 0 });
  });
  await t.test('grouping off makes every line an entry', () => {
    const st = new LogStore({ group: false });
    st.append(0, ['ERROR a', '\tat x.y(Z)', 'Caused by: q']);
    assert.deepEqual(entryShape(st), [{ lines: [0], lv: 5 }, { lines: [1], lv: 0 }, { lines: [2], lv: 0 }]);
  });
  await t.test('a trace split across batches still groups', () => {
    const st = new LogStore();
    st.append(0, ['ERROR a']);
    st.append(0, ['\tat x.y(Z)']);
    assert.deepEqual(entryShape(st), [{ lines: [0, 1], lv: 5 }]);
  });
  await t.test('the line after the entry limit starts an entry with its own level', () => {
    const st = new LogStore();
    st.append(0, ['ERROR start', ...Array(MAX_ENTRY_LINES).fill('  WARN continued')]);
    const entries = entriesOf(st);
    assert.equal(entries.length, 2);
    assert.equal(entries[0].lines.length, MAX_ENTRY_LINES);
    assert.deepEqual({ lines: entries[1].lines, lv: entries[1].lv }, { lines: [MAX_ENTRY_LINES], lv: 4 });
    assert.deepEqual(st.levelCounts, [0, 0, 0, 0, 1, 1]);
  });
  await t.test('a blank line after a single line starts an entry of level 0', () => {
    const st = new LogStore();
    st.append(0, ['INFO a', '']);
    assert.deepEqual(entryShape(st), [{ lines: [0], lv: 3 }, { lines: [1], lv: 0 }]);
  });
  await t.test('a blank line inside a trace joins it', () => {
    const st = new LogStore();
    st.append(0, ['ERROR a', '\tat x.y(Z)', '', '\tat more(x)']);
    assert.deepEqual(entryShape(st), [{ lines: [0, 1, 2, 3], lv: 5 }]);
  });
  await t.test('a separator splits a trace', () => {
    const st = new LogStore();
    st.append(0, ['ERROR a', '\tat x.y(Z)', '--- reconnected 10:00:00 UTC ---', '  WARN rest'], [0, 0, 1, 0]);
    assert.deepEqual(entriesOf(st).map((e) => ({ lines: e.lines, lv: e.lv, m: e.m })),
      [{ lines: [0, 1], lv: 5, m: 0 }, { lines: [2], lv: 0, m: 1 }, { lines: [3], lv: 4, m: 0 }]);
    assert.equal(st.line(2).m, 1);
    assert.equal('m' in st.line(3), false);
  });
  await t.test('interleaved sources keep separate entries', () => {
    const st = new LogStore();
    st.append(0, ['ERROR a']);
    st.append(1, ['ERROR b']);
    st.append(0, ['\tat a(A)']);
    st.append(1, ['\tat b(B)']);
    assert.deepEqual(entriesOf(st).map((e) => [e.s, e.lines]), [[0, [0, 2]], [1, [1, 3]]]);
  });
  await t.test('a continuation pattern of the user\'s own, and the fallbacks', () => {
    const st = new LogStore({ contRe: '^\\+' });
    st.append(0, ['INFO a', '+ more', '\tat x(Y)']);
    assert.deepEqual(entriesOf(st).map((e) => e.lines), [[0, 1], [2]]);
    for (const bad of ['(', '', undefined, 5]) {
      st.setContinuation(bad);
      assert.equal(st.contRe.source, new RegExp(DEFAULT_CONT_RE).source);
    }
  });
  await t.test('a continuation test that throws counts as no match and the batch goes in whole', () => {
    const st = new LogStore();
    st.contRe = { test() { throw new Error('resources exhausted'); } };
    assert.equal(st.append(0, ['INFO a', '\tat x(Y)', 'x']).added, 3);
    assert.equal(st.lastId, 2);
    assert.equal(entriesOf(st).length, 3);
  });
  await t.test('empty and malformed batches add nothing', () => {
    const st = new LogStore();
    assert.deepEqual(st.append(0, []), { added: 0, newErrors: 0 });
    assert.deepEqual(st.append(0, null), { added: 0, newErrors: 0 });
    assert.equal(st.size, 0);
  });
  await t.test('the longest display length is capped', () => {
    const st = new LogStore();
    st.append(0, ['x'.repeat(10), 'y'.repeat(7000)]);
    assert.equal(st.maxLen, 5000);
  });
});

test('JSON mode', async (t) => {
  const raw = ['{"level":"error","msg":"failed","thread":"t\\n1"}', '{"msg":"Caused by: \\nx"}', 'plain'];
  await t.test('display texts are renderings, raw texts kept, level from the rendering', () => {
    const st = new LogStore({ json: true });
    st.append(0, raw);
    assert.deepEqual(st.line(0), { t: 'ERROR [t \u23CE 1] failed', r: raw[0], s: 0, e: 0 });
    assert.equal(st.entry(0).lv, 5);
    assert.equal(st.line(2).r, undefined);
    for (let id = 0; id <= st.lastId; id++) assert.ok(!st.line(id).t.includes('\n'));
  });
  await t.test('the continuation test sees the rendering', () => {
    const st = new LogStore({ json: true });
    st.append(0, raw);
    assert.deepEqual(entriesOf(st).map((e) => e.lines), [[0, 1], [2]]);
  });
});

test('line limit', async (t) => {
  const fill = (st, n, text = (i) => `INFO line ${i}`, s = 0) => {
    for (let done = 0; done < n;) {
      const batch = [];
      for (; batch.length < 1000 && done < n; done++) batch.push(text(st.nextId + batch.length));
      st.append(s, batch);
    }
  };
  await t.test('invalid limits mean the default, valid ones are floored', () => {
    for (const v of [-5, NaN, 'x', 0, undefined, null, Infinity, '5000']) assert.equal(new LogStore({ maxLines: v }).maxLines, 1000000, String(v));
    assert.equal(new LogStore({ maxLines: 2.7 }).maxLines, 2);
    const st = new LogStore({ maxLines: 10000 });
    st.maxLines = -1;
    assert.equal(st.maxLines, 1000000);
  });
  await t.test('a buffer within the margin is not trimmed, one line more trims to 95 %', () => {
    const st = new LogStore({ maxLines: 10000 });
    fill(st, 11000);
    assert.equal(st.size, 11000);
    assert.equal(st.trimmed, undefined);
    fill(st, 1);
    assert.equal(st.size, 9500);
    assert.equal(st.trimmed, 1501);
    assert.equal(st.firstId, 1501);
    assert.equal(st.firstEntry, 1501);
    assert.equal(st.levelCounts[3], 9500);
    assert.equal(st.line(1500), undefined);
    assert.equal(st.line(1501).t, 'INFO line 1501');
  });
  await t.test('a tiny limit trims once past the fixed margin', () => {
    const st = new LogStore({ maxLines: 2.7 });
    fill(st, 1002);
    assert.equal(st.size, 1002);
    fill(st, 1);
    assert.equal(st.size, 2);
  });
  await t.test('an entry across the cut keeps its remaining lines and its level', () => {
    const st = new LogStore({ maxLines: 10000 });
    fill(st, 1499);
    st.append(0, ['ERROR start', '\tat a(A)', '\tat b(B)']);
    fill(st, 11001 - st.size);
    const e = st.entry(st.firstEntry);
    assert.deepEqual({ lines: e.lines, lv: e.lv }, { lines: [1501], lv: 5 });
    assert.equal(st.levelCounts[5], 1);
    assert.deepEqual(st.entryLines(e.id).map((l) => l.t), ['\tat b(B)']);
  });
  await t.test('a dropped open entry is forgotten', () => {
    const st = new LogStore({ maxLines: 10000 });
    st.append(1, ['ERROR old']);
    fill(st, 11001);
    assert.equal(st.entry(0), undefined);
    assert.deepEqual(st.entryLines(0), []);
    st.append(1, ['\tat a(A)']);
    const e = st.entry(st.line(st.lastId).e);
    assert.deepEqual({ lines: e.lines, lv: e.lv }, { lines: [st.lastId], lv: 0 });
  });
  await t.test('new errors are counted even when the same batch trims older ones', () => {
    const st = new LogStore({ maxLines: 10000 });
    fill(st, 11000, (i) => `ERROR ${i}`);
    const before = st.levelCounts[5];
    const changed = st.append(0, ['ERROR new', 'INFO x', 'ERROR newer']);
    assert.ok(st.levelCounts[5] < before);
    assert.deepEqual(changed, { added: 3, newErrors: 2 });
  });
  await t.test('the time span forgets dropped entries', async (t2) => {
    const base = Date.UTC(2026, 10, 5, 10, 0, 0);
    const timed = (i) => new Date(base + i * 1000).toISOString() + ' INFO x';
    for (const parsedBefore of [false, true]) {
      await t2.test(parsedBefore ? 'times parsed before the trim' : 'times not parsed before the trim', () => {
        const st = new LogStore({ maxLines: 10000 });
        fill(st, 11000, timed);
        if (parsedBefore) assert.deepEqual(st.timeSpan(), { min: base, max: base + 10999000 });
        fill(st, 1, timed);
        assert.deepEqual(st.timeSpan(), { min: base + 1501000, max: base + 11000000 });
      });
    }
  });
  await t.test('times first read after a trim are those read before it', async (t2) => {
    const base = Date.UTC(2026, 10, 5, 10, 0, 0);
    const at = (sec, rest) => `${new Date(base + sec * 1000).toISOString()} ${rest}`;
    const trace = (n) => Array.from({ length: n }, (_, i) => `\tat x.y(Z.java:${i})`);
    const timed = (from, n) => Array.from({ length: n }, (_, i) => at(from + i, 'INFO x'));
    // Each case: batches [source, lines, marks?] of which only the last trims, with a limit of 100
    // lines (a buffer trims past 1,100); `read` reads every time after each batch, `late` only where
    // the case says so.
    const cases = [
      ['an entry whose first line goes keeps its time', [[0, [at(1, 'ERROR start'), ...trace(1099)]], [0, trace(60)]]],
      ['an entry without a time borrows from a dropped one', [
        [0, [at(1, 'ERROR a')]], [0, ['WARN no time', ...trace(1098)]], [0, trace(60)]]],
      ['a source borrows its own latest time, not another\'s', [
        [1, [at(5, 'INFO old')]], [1, [at(7, 'INFO newer')]], [0, timed(100, 1098)], [1, ['WARN no time', ...trace(60)]]]],
      ['a time read before the trim is lent across it', [
        [1, [at(5, 'INFO one')]], 'read both', [1, ['WARN no time', ...trace(1098)]], [1, trace(60)]]],
      ['a separator neither lends a time nor takes one', [
        [2, ['plain', ...trace(10)]], [2, [at(50, '--- sep ---')], [1]], [0, timed(1, 1088)], [2, ['plain again', ...trace(40)]]]],
    ];
    const times = (st) => ({ span: st.timeSpan(), ts: entriesOf(st).filter((e) => !e.dead).map((e) => [e.id, e.ts]) });
    for (const [name, batches] of cases) {
      await t2.test(name, () => {
        const read = new LogStore({ maxLines: 100 });
        const late = new LogStore({ maxLines: 100 });
        for (const batch of batches) {
          if (batch === 'read both') {
            late.timeSpan();
            continue;
          }
          const [s, lines, marks] = batch;
          read.append(s, lines, marks);
          read.timeSpan();
          late.append(s, lines, marks);
        }
        assert.ok(late.trimmed > 0 && late.trimmed === read.trimmed);
        assert.deepEqual(times(late), times(read));
      });
    }
  });
  await t.test('the view loses dropped ids', async () => {
    const st = new LogStore({ maxLines: 10000 });
    await st.setFilter(include('line'));
    fill(st, 11001);
    assert.equal(viewIds(st)[0], 1501);
    assert.equal(viewIds(st).length, 9500);
  });
  await t.test('a text ceiling trims the oldest lines to 95 % of it, the newest line always stays', () => {
    for (const v of [-5, NaN, 0, undefined, '5000']) assert.equal(new LogStore({ maxTextBytes: v }).maxTextBytes, 2 ** 30, String(v));
    const st = new LogStore({ maxTextBytes: 1000 });
    fill(st, 100, (i) => `INFO ${String(i).padStart(5, '0')}`);
    assert.deepEqual([st.size, st.textBytes, st.trimmed], [100, 1000, undefined]);
    st.append(0, ['INFO 00100']);
    assert.deepEqual([st.firstId, st.size, st.textBytes, st.trimmed], [6, 95, 950, 6]);
    assert.equal(st.levelCounts[3], 95);
    st.append(0, ['x'.repeat(5000)]);
    assert.deepEqual([st.firstId, st.lastId, st.textBytes, st.levelCounts[3]], [101, 101, 5000, 0]);
    assert.equal(st.text(101).length, 5000);
  });
  await t.test('the ceiling counts raw texts that differ from the shown ones', () => {
    const st = new LogStore({ json: true, maxTextBytes: 100000 });
    const json = '{"level":"info","msg":"hello"}';
    st.append(0, [json, 'plain']);
    assert.equal(st.text(0), 'INFO hello');
    assert.equal(st.textBytes, 'INFO hello'.length + json.length + 'plain'.length);
  });
    await t.test('clear keeps the dropped count and restarts the ids', () => {
    const st = new LogStore({ maxLines: 10000 });
    fill(st, 11001);
    const version = st.version;
    st.clear();
    assert.equal(st.trimmed, 1501);
    assert.equal(st.version, version + 1);
    assert.deepEqual([st.size, st.maxLen, st.firstEntry], [0, 0, 0]);
    assert.deepEqual(st.levelCounts, [0, 0, 0, 0, 0, 0]);
    assert.deepEqual(st.timeSpan(), { min: null, max: null });
    st.append(0, ['x']);
    assert.equal(st.firstId, 0);
    assert.equal(st.lastId, 0);
  });
});

test('context', async (t) => {
  await t.test('one match with context 1 shows its neighbours with all their lines', async () => {
    const st = new LogStore();
    st.append(0, ['a', 'b', '\tat b1(x)', 'hit', 'c', '  c1', 'd']);
    await st.setFilter(include('hit', { context: 1 }));
    assert.deepEqual(viewIds(st), [1, 2, 3, 4, 5]);
  });
  await t.test('a separator shows with its neighbours when nothing else matches', async () => {
    const st = new LogStore();
    st.append(0, ['a', 'b', '--- sep ---', 'c', 'd'], [0, 0, 1, 0, 0]);
    await st.setFilter(include('nomatch', { context: 1 }));
    assert.deepEqual(viewIds(st), [1, 2, 3]);
    await st.setFilter(include('nomatch'));
    assert.deepEqual(viewIds(st), [2]);
  });
  await t.test('interleaved sources list their lines in id order', async () => {
    const st = new LogStore();
    st.append(0, ['ERROR a']);
    st.append(1, ['ERROR b']);
    st.append(0, ['\tat a(A)']);
    st.append(1, ['\tat b(B)']);
    await st.setFilter(compileFilter({ levels: [5] }));
    assert.deepEqual(viewIds(st), [0, 1, 2, 3]);
  });
});

test('the view after appends and trims equals a full rebuild', async () => {
  const yieldFn = () => new Promise((resolve) => setImmediate(resolve));
  for (const r of await storeViewResults({ LogStore, compileFilter, presets }, yieldFn)) {
    assert.deepEqual(r.got, r.want, r.name);
  }
});

test('a plain filter reads each line as shown, wherever the store keeps its text', async (t) => {
  const both = (pattern, caseSensitive) => ({ includes: [{ pattern, regex: false, caseSensitive }] });
  const wide = 'INFO \u015brc ab';
  const cases = [
    // [name, store options, lines, filter, the lines shown]
    ['at the very end of a line and of the batch', {}, ['INFO xab', 'INFO a', 'INFO b', 'INFO ab'], both('ab', true), ['INFO xab', 'INFO ab']],
    ['not across the end of a line', {}, ['INFO xa', 'b INFO', 'INFO a', 'INFO bb'], both('a\nb', false), []],
    ['not on an empty line', {}, ['INFO ab', '', 'INFO c', ''], { excludes: [{ pattern: 'c' }] }, ['INFO ab', '', '']],
    ['nor in place of an empty line', { group: false }, ['', 'ab', '', 'b'], both('b', true), ['ab', 'b']],
    ['beside lines kept apart for a wide character', {}, ['INFO ab', wide, 'INFO c', 'INFO AB'], both('ab', false), ['INFO ab', wide, 'INFO AB']],
    ['a wide line without it between two with it', {}, ['INFO ab', 'INFO \u015b', 'INFO ab'], both('ab', true), ['INFO ab', 'INFO ab']],
    ['on the rendered text of a JSON line, not its raw one', { json: true },
      ['{"level":"INFO","message":"ab"}', 'INFO message ab', '{"level":"WARN","message":"c"}'], both('message', true), ['INFO message ab']],
    ['on the rendered text of a JSON line, case-insensitive', { json: true },
      ['{"level":"INFO","message":"ab"}', '{"level":"INFO","message":"Message"}'], both('MESSAGE', false), ['INFO Message']],
    ['an entry of several lines, the pattern on its last', {}, ['INFO head', '\tat x(Y.java:1) ab', 'INFO other', '\tat z'],
      both('ab', true), ['INFO head', '\tat x(Y.java:1) ab']],
  ];
  for (const [name, options, lines, spec, want] of cases) {
    await t.test(name, async () => {
      const st = new LogStore(options);
      st.append(0, lines);
      const filter = compileFilter(spec);
      await st.setFilter(filter);
      assert.deepEqual(viewIds(st).map((id) => st.line(id).t), want);
      assert.deepEqual(viewIds(st), expectedView(st, filter));
    });
  }
});

test('time range', async () => {
  const st = new LogStore();
  st.append(0, ['no time yet']);
  st.append(0, ['2026-11-05T10:00:00Z a', 'no time b']);
  st.append(1, ['no time on source 1']);
  st.append(0, ['2026-11-05T11:00:00Z c', '--- sep ---'], [0, 1]);
  const from = Date.UTC(2026, 10, 5, 10, 0, 0);
  await st.setFilter(compileFilter({ time: { from, to: from + 1800000 } }));
  assert.deepEqual(viewIds(st), [1, 2, 5]);
  assert.deepEqual(st.timeSpan(), { min: from, max: from + 3600000 });
});

test('a filter without a time bound parses no time', async () => {
  const st = new LogStore();
  st.append(0, ['2026-11-05T10:00:00Z a']);
  await st.setFilter(include('a'));
  assert.equal(st.entry(0).ts, undefined);
});

test('view access', async (t) => {
  const st = new LogStore();
  st.append(0, ['a0', 'b1', 'a2', 'b3', 'b4']);
  await t.test('without a view', () => {
    assert.equal(st.viewLength(), 5);
    assert.equal(st.viewId(2), 2);
    assert.equal(st.indexOfId(3), 3);
    assert.equal(st.indexOfId(99), 4);
    assert.equal(st.indexOfId(-3), 0);
    assert.equal(st.isVisible(4), true);
    assert.equal(st.isVisible(5), false);
  });
  await t.test('with a view', async () => {
    await st.setFilter(include('a'));
    assert.deepEqual(viewIds(st), [0, 2]);
    assert.equal(st.viewLength(), 2);
    assert.equal(st.viewId(1), 2);
    assert.equal(st.indexOfId(1), 1);
    assert.equal(st.indexOfId(3), 2);
    assert.equal(st.isVisible(1), false);
    assert.equal(st.isVisible(2), true);
  });
  await t.test('lines and entries outside the buffer', () => {
    assert.equal(st.line(5), undefined);
    assert.equal(st.line(-1), undefined);
    assert.equal(st.line('1'), undefined);
    assert.equal(st.entry(9), undefined);
  });
  await t.test('no filter removes the view and says so', async () => {
    const reports = [];
    st.onChange = (kind) => reports.push(kind);
    await st.setFilter(null);
    assert.equal(st.view, null);
    assert.deepEqual(reports, ['view']);
  });
});

test('filter rebuilds', async (t) => {
  const lines = (n, text = (i) => `INFO ${i}`) => Array.from({ length: n }, (_, i) => text(i));

  await t.test('progress is reported between slices and the view once at the end', async () => {
    const r = steppedStore();
    r.st.append(0, lines(35));
    const done = r.st.setFilter(include('1'));
    assert.equal(r.st.rebuilding, true);
    await r.resumeAll();
    await done;
    assert.equal(r.st.rebuilding, false);
    const kinds = r.reports.map(([k]) => k);
    assert.deepEqual(kinds, ['progress', 'progress', 'progress', 'view']);
    assert.deepEqual(r.reports.slice(0, 3).map(([, f]) => f), [10 / 35, 20 / 35, 30 / 35]);
    assert.deepEqual(viewIds(r.st), expectedView(r.st, r.st.filter));
  });
  await t.test('a newer filter supersedes a running rebuild', async () => {
    const r = steppedStore();
    r.st.append(0, lines(100));
    const first = r.st.setFilter(include('1'));
    const second = r.st.setFilter(include('2'));
    await r.resumeAll();
    await Promise.all([first, second]);
    assert.equal(r.reports.filter(([k]) => k === 'view').length, 1);
    assert.deepEqual(viewIds(r.st), expectedView(r.st, include('2')));
  });
  // A filter set inside a slice of the store's own work (from a rebuild's progress report, or
  // again at the end of a reprocess) gets what is left of that slice, not a slice of its own.
  await t.test('a rebuild started inside a slice shares its time', async () => {
    const starts = {
      'from the progress report of a running rebuild': async (st, late, tick) => {
        let superseding;
        st.onChange = (kind) => {
          if (kind !== 'progress') return;
          st.onChange = null;
          superseding = st.setFilter(late);
        };
        await st.setFilter(costly(include('1'), tick));
        await superseding;
      },
      'at the end of a reprocess': async (st, late, tick, testedAtYield) => {
        await st.setFilter(late);
        late.tested = 0;
        testedAtYield.length = 0;
        st.group = false;
        await st.reprocess();
      },
    };
    for (const [name, start] of Object.entries(starts)) {
      // Every look at the clock and every filter test takes 1 ms; a slice may run 25 ms, and the
      // clock is read after about 10 entries.
      let t = 0;
      const tick = () => t++;
      const late = costly(include('2'), tick);
      const testedAtYield = [];
      const st = new LogStore({ sliceSize: 10, sliceMs: 25, now: () => ++t, yieldFn: async () => { testedAtYield.push(late.tested); } });
      st.append(0, lines(200));
      await start(st, late, tick, testedAtYield);
      assert.ok(testedAtYield.length > 0 && testedAtYield[0] <= 12, `${name}: ${testedAtYield[0]} entries tested in the task`);
      assert.deepEqual(viewIds(st), expectedView(st, late), name);
    }
  });
  await t.test('the old view stays while a rebuild runs', async () => {
    const r = steppedStore();
    r.st.append(0, lines(100));
    const old = r.st.setFilter(include('1'));
    await r.resumeAll();
    await old;
    const oldView = r.st.view;
    const oldIds = viewIds(r.st);
    r.st.setFilter(include('2'));
    assert.equal(r.st.view, oldView);
    r.st.append(0, ['INFO 2 new']);
    assert.equal(r.st.view, oldView);
    assert.deepEqual(viewIds(r.st), oldIds);
    await r.resumeAll();
    assert.ok(viewIds(r.st).includes(100));
  });
  await t.test('rows are dimmed by the flags of the view on screen while a rebuild runs', async () => {
    const r = steppedStore();
    r.st.append(0, ['INFO alpha', 'INFO beta']);
    const dimmed = () => [0, 1].map((id) => rowClass({ entry: r.st.entryOf(id), starts: true }, { store: r.st }, false)
      .includes('ctxl'));
    await r.st.setFilter(include('alpha', { context: 1 }));
    assert.deepEqual(dimmed(), [false, true]);
    const next = r.st.setFilter(include('beta', { context: 1 }));
    assert.deepEqual(dimmed(), [false, true], 'the old view is still on screen');
    await next;
    assert.deepEqual(dimmed(), [true, false]);
    await r.st.setFilter(null);
    const again = r.st.setFilter(include('alpha', { context: 1 }));
    assert.deepEqual(dimmed(), [false, false], 'every line is on screen until the new view comes');
    await again;
    assert.deepEqual(dimmed(), [false, true]);
  });
  await t.test('no filter during a rebuild removes the view at once', async () => {
    const r = steppedStore();
    r.st.append(0, lines(100));
    const running = r.st.setFilter(include('1'));
    await r.st.setFilter(null);
    assert.equal(r.st.view, null);
    await r.resumeAll();
    await running;
    assert.equal(r.st.view, null);
    assert.deepEqual(r.reports.filter(([k]) => k === 'view').length, 1);
  });
  await t.test('lines appended during a rebuild appear in its view', async () => {
    const r = steppedStore();
    r.st.append(0, lines(50));
    const done = r.st.setFilter(include('match'));
    r.st.append(1, ['INFO match late']);
    await r.resumeAll();
    await done;
    assert.deepEqual(viewIds(r.st), [50]);
  });
  await t.test('an entry that gains a line after it was tested is tested again', async () => {
    const r = steppedStore();
    r.st.append(0, ['ERROR start']);
    r.st.append(1, lines(60));
    const done = r.st.setFilter(include('X-cause'));
    assert.ok(r.reports[0][1] > 1 / 61, 'the rebuild has tested the entry already');
    r.st.append(0, ['Caused by: X-cause']);
    await r.resumeAll();
    await done;
    assert.deepEqual(viewIds(r.st), [0, 61]);
  });
  await t.test('a trim during a rebuild moves the rebuild on', async () => {
    const r = steppedStore({ maxLines: 1000, sliceSize: 100 });
    r.st.append(0, lines(1000, (i) => (i % 3 ? `INFO ${i}` : `ERROR ${i}`)));
    const done = r.st.setFilter(compileFilter({ levels: [5] }));
    r.st.append(0, lines(1001, (i) => `ERROR late ${i}`));
    assert.equal(r.st.firstEntry, 1051);
    await r.resumeAll();
    await done;
    assert.equal(viewIds(r.st)[0], 1051);
    assert.deepEqual(viewIds(r.st), expectedView(r.st, r.st.filter));
  });
  await t.test('a clear during a rebuild leaves the view of the new lines', async () => {
    const r = steppedStore();
    r.st.append(0, lines(100));
    const done = r.st.setFilter(include('keep'));
    r.st.clear();
    assert.deepEqual(viewIds(r.st), []);
    r.st.append(0, ['INFO keep', 'INFO drop']);
    await r.resumeAll();
    await done;
    assert.deepEqual(viewIds(r.st), [0]);
  });
  await t.test('an entry appended in the turn that set the filter is context for the entries before it', async () => {
    const st = new LogStore();
    st.append(0, ['INFO a', 'INFO b']);
    const done = st.setFilter(include('hit', { context: 1 }));
    st.append(0, ['INFO hit']);
    await done;
    assert.deepEqual(viewIds(st), [1, 2]);
  });
  await t.test('the default yield gives the thread back and comes back', async () => {
    const st = new LogStore({ sliceSize: 1, sliceMs: -1 });
    st.append(0, lines(5));
    await st.setFilter(include('INFO'));
    assert.deepEqual(viewIds(st), [0, 1, 2, 3, 4]);
  });
});

test('an unexpected error inside the store never reaches the caller', async (t) => {
  // A filter that fails on one line, as a broken pattern engine or a bug would.
  const failingOn = (word) => ({ context: 0, timed: false, errors: [], matchLines: (lines) => {
    const texts = Array.from({ length: lines.length }, (_, i) => lines.text(i));
    if (texts.some((x) => x.includes(word))) throw new Error(`failed on ${word}`);
    return texts.some((x) => x.includes('keep'));
  } });
  const quietly = async (run) => {
    const logged = [];
    const error = console.error;
    console.error = (e) => logged.push(String(e));
    try {
      await run();
    } finally {
      console.error = error;
    }
    return logged;
  };
  await t.test('a rebuild that fails goes back to the filter and view on screen', async () => {
    const st = new LogStore();
    st.append(0, ['INFO keep 1', 'INFO boom', 'INFO other']);
    const shown = include('other');
    await st.setFilter(shown);
    const logged = await quietly(() => st.setFilter(failingOn('boom')));
    assert.equal(logged.length, 1);
    assert.equal(st.rebuilding, false);
    assert.equal(st.filter, shown);
    assert.deepEqual(viewIds(st), [2]);
    st.append(0, ['INFO other again']);
    assert.deepEqual(viewIds(st), [2, 3], 'appends update the view again');
  });
  await t.test('an append whose new line fails the filter leaves the lines and drops the filter', async () => {
    const st = new LogStore();
    await st.setFilter(failingOn('boom'));
    st.append(0, ['INFO keep 1']);
    let added;
    const logged = await quietly(() => {
      added = st.append(0, ['INFO boom', 'INFO keep 2']);
    });
    assert.equal(added.added, 2);
    assert.ok(logged.length >= 1);
    assert.equal(st.size, 3);
    assert.equal(st.filter, null);
    assert.equal(st.viewLength(), 3);
  });
  await t.test('reprocess with a failing filter settles', async () => {
    const st = new LogStore();
    st.append(0, ['INFO keep', 'INFO boom']);
    st.group = false;
    const logged = await quietly(async () => {
      st.filter = failingOn('boom');
      await st.reprocess();
    });
    assert.ok(logged.length >= 1);
    assert.equal(st.size, 2);
    assert.equal(st.rebuilding, false);
  });
});

test('reprocess', async (t) => {
  const lines = (n) => Array.from({ length: n }, (_, i) => `INFO ${i}`);
  const raw = ['{"level":"warn","msg":"m1"}', 'ERROR plain', '\tat x(Y)', '--- sep ---'];
  const build = async () => {
    const st = new LogStore({ maxLines: 10000 });
    st.append(0, raw.slice(0, 2));
    st.append(1, ['INFO other']);
    st.append(0, raw.slice(2), [0, 1]);
    await st.setFilter(include('m1'));
    return st;
  };
  await t.test('switching JSON on renders JSON lines and keeps the raw text', async () => {
    const st = await build();
    const version = st.version;
    st.json = true;
    await st.reprocess();
    assert.equal(st.version, version + 1);
    assert.deepEqual(st.line(0), { t: 'WARN m1', r: raw[0], s: 0, e: 0 });
    assert.deepEqual(st.line(3), { t: '\tat x(Y)', s: 0, e: 1 });
    assert.equal(st.line(4).m, 1);
    assert.equal(st.line(2).s, 1);
    assert.equal(st.entry(0).lv, 4);
    assert.deepEqual(viewIds(st), [0, 4]);
    st.json = false;
    await st.reprocess();
    assert.deepEqual(st.line(0), { t: raw[0], s: 0, e: 0 });
  });
  await t.test('switching grouping off splits the entries', async () => {
    const st = await build();
    st.group = false;
    await st.reprocess();
    assert.equal(entriesOf(st).length, 5);
  });
  await t.test('batches that arrive while it runs follow the old lines in order', async () => {
    const r = steppedStore({ sliceSize: 1 });
    r.st.append(0, lines(40));
    r.st.append(1, ['INFO other']);
    const filtered = r.st.setFilter(include('late'));
    await r.resumeAll();
    await filtered;
    r.st.group = false;
    const done = r.st.reprocess();
    assert.equal(r.st.rebuilding, true);
    assert.equal(r.st.append(1, ['INFO late 1']).added, 1);
    r.st.append(0, ['INFO late 2', '\tat x(Y)']);
    assert.equal(r.st.setFilter(include('late')), done, 'a filter set meanwhile waits for the end');
    await r.resumeAll();
    await done;
    assert.deepEqual([r.st.size, r.st.rebuilding], [44, false]);
    assert.deepEqual([41, 42, 43].map((id) => r.st.line(id)), [{ t: 'INFO late 1', s: 1, e: 41 }, { t: 'INFO late 2', s: 0, e: 42 }, { t: '\tat x(Y)', s: 0, e: 43 }]);
    assert.deepEqual(viewIds(r.st), [41, 42]);
    assert.ok(r.reports.some(([kind]) => kind === 'progress'), 'it ran in slices');
  });
  await t.test('a clear while it runs ends it and keeps the filter', async () => {
    const r = steppedStore({ sliceSize: 1 });
    r.st.append(0, lines(40));
    const filtered = r.st.setFilter(include('keep'));
    await r.resumeAll();
    await filtered;
    const done = r.st.reprocess();
    r.st.append(0, ['INFO keep queued']);
    r.st.clear();
    r.st.append(0, ['INFO keep after']);
    await r.resumeAll();
    await done;
    assert.deepEqual([r.st.size, r.st.text(0)], [1, 'INFO keep after']);
    assert.deepEqual(viewIds(r.st), [0]);
  });
  await t.test('the dropped count stays', async () => {
    const st = new LogStore({ maxLines: 10000 });
    for (let i = 0; i < 12; i++) st.append(0, Array(1000).fill('INFO x'));
    const trimmed = st.trimmed;
    await st.reprocess();
    assert.equal(st.trimmed, trimmed);
    assert.equal(st.size, 9500);
  });
});
