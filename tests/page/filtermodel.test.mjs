import test from 'node:test';
import assert from 'node:assert/strict';
import {
  clickLevel, presetFromFilter, filterFromPreset, quickRange, customRange, fieldValue,
  timeRangeLabel, timeSpanHint, searchCountText,
} from '../../src/model/filtermodel.js';

// Local date-times (a text without a zone reads as local time), so the tables hold in any zone.
const at = (text) => new Date(text).getTime();

test('level clicks: toggle from all, Ctrl solos and unsolos, all six off shows nothing', () => {
  assert.deepEqual(clickLevel(null, 4, false), [5, 3, 2, 1, 0]);
  assert.deepEqual(clickLevel(null, 5, true), [5]);
  assert.equal(clickLevel([5], 5, true), null);
  assert.deepEqual(clickLevel([5, 4], 4, true), [4]);
  assert.equal(clickLevel([5, 3, 2, 1, 0], 4, false), null);
  let levels = null;
  for (const lv of [5, 4, 3, 2, 1, 0]) levels = clickLevel(levels, lv, false);
  assert.deepEqual(levels, []);
  assert.deepEqual(clickLevel([], 2, false), [2]);
});

test('a preset keeps levels under six, the patterns it can use and a clamped context, never the time', () => {
  const cases = [
    [{ levels: [5, 4, 3, 2, 1] }, { levels: [5, 4, 3, 2, 1] }],
    [{ levels: [5, 4, 3, 2, 1, 0] }, { levels: null }],
    [{ levels: null }, { levels: null }],
    [{ levels: [] }, { levels: [] }],
    [{ context: 5000 }, { context: 1000 }],
    [{ context: -2 }, { context: 0 }],
    [{ context: 'x' }, { context: 0 }],
    [{ includeMode: 'all' }, { includeMode: 'all' }],
    [{ includeMode: 'odd' }, { includeMode: 'any' }],
  ];
  for (const [filter, want] of cases) {
    const preset = presetFromFilter('p', { ...filter, time: { from: 1, to: 2 } });
    for (const [key, value] of Object.entries(want)) assert.deepEqual(preset[key], value, JSON.stringify(filter));
    assert.equal('time' in preset, false);
  }
  const preset = presetFromFilter('n', {
    includes: [{ pattern: 'a', regex: 1, caseSensitive: true, enabled: false, extra: 1 }, { pattern: '' }, null],
    excludes: [{ pattern: 'b' }],
  });
  assert.deepEqual(preset.includes, [{ pattern: 'a', regex: false, caseSensitive: true, enabled: false }]);
  assert.deepEqual(preset.excludes, [{ pattern: 'b', regex: false, caseSensitive: false, enabled: true }]);
});

test('a filter from a preset keeps the tab\'s time and shares nothing with the preset', () => {
  const preset = { name: 'x', levels: [5], includes: [{ pattern: 'a' }] };
  const time = { last: 5, from: 10, to: null };
  const f = filterFromPreset(preset, time);
  assert.deepEqual(f, { levels: [5], includes: [{ pattern: 'a' }], excludes: [], includeMode: 'any', context: 0, time });
  f.includes[0].pattern = 'changed';
  f.levels.push(4);
  assert.equal(preset.includes[0].pattern, 'a');
  assert.deepEqual(preset.levels, [5]);
});

test('custom ranges: the order error, both ends empty, one open end; quick ranges end at the newest entry', () => {
  assert.deepEqual(customRange('2026-11-05T10:00:06', '2026-11-05T10:00:05'), { error: '"From" is after "To"' });
  assert.deepEqual(customRange('', ''), { range: null });
  assert.deepEqual(customRange('', '2026-11-05T10:00:05'), { range: { from: null, to: at('2026-11-05T10:00:05.999') } });
  assert.deepEqual(customRange('bad', ''), { range: null });
  assert.equal(fieldValue(null), '');
  assert.deepEqual(quickRange(15, at('2026-11-04T23:59:00')), { last: 15, from: at('2026-11-04T23:44:00'), to: null });
});

test('range labels for no range and quick ranges; the time span hint', () => {
  const now = at('2026-11-05T12:00:00');
  const cases = [
    [null, 'Any time'],
    [{ last: 5, from: 0, to: null }, 'Last 5 min'],
    [{ last: 60, from: 0, to: null }, 'Last 1 h'],
    [{ from: at('2026-11-05T08:00:00'), to: null }, 'From 08:00:00'],
    [{ from: null, to: at('2026-11-01T09:00:00') }, 'Until 2026-11-01 09:00:00'],
  ];
  for (const [range, want] of cases) assert.equal(timeRangeLabel(range, now), want);
  assert.equal(timeSpanHint({ min: at('2026-11-04T09:00:00'), max: at('2026-11-05T10:00:00') }),
    'Entries in this tab are from 2026-11-04 09:00:00 to 2026-11-05 10:00:00 (local time). Leave a field empty for an open range.');
  assert.equal(timeSpanHint({ min: null, max: null }), 'No line in this tab has a timestamp yet. Leave a field empty for an open range.');
});

test('search count texts', () => {
  const cases = [
    [{ compiled: false, total: 0, cur: null, scanning: false }, ''],
    [{ compiled: true, total: 0, cur: null, scanning: true }, 'searching…'],
    [{ compiled: true, total: 0, cur: null, scanning: false }, 'no matches'],
    [{ compiled: true, total: 1, cur: null, scanning: false }, '1 line'],
    [{ compiled: true, total: 1234, cur: null, scanning: true }, '1,234 lines…'],
    [{ compiled: true, total: 1234, cur: 7, scanning: false }, '7 of 1,234 lines'],
  ];
  for (const [input, want] of cases) assert.equal(searchCountText(input), want);
});

test('the engine case tables for time ranges hold under node too', async () => {
  const { timeRangeResults } = await import('./cases/timerange-cases.mjs');
  const model = await import('../../src/model/filtermodel.js');
  for (const r of timeRangeResults(model)) assert.deepEqual(r.got, r.want, `${r.suite}: ${r.name}`);
});
