// Case tables for the time range's local readings and labels, checked in node and in the web view's
// engine. Every time is a local date-time, so the tables hold in any zone.

const local = (text) => new Date(text).getTime();

export function timeRangeResults(m) {
  const now = local('2026-11-05T12:00:00');
  const fields = [
    ['seconds kept', '2026-11-05T10:00:05', local('2026-11-05T10:00:05')],
    ['seconds dropped by the engine at :00', '2026-11-05T10:00', local('2026-11-05T10:00:00')],
    ['a summer date', '2026-07-05T10:00:05', local('2026-07-05T10:00:05')],
    ['empty', '', null],
    ['a date alone', '2026-11-05', null],
  ].map(([name, value, want]) => ({ suite: 'date-time fields', name, got: m.parseFieldValue(value), want }));
  const roundTrip = ['2026-11-05T10:00:05', '2026-07-05T23:59:59'].map((value) => ({
    suite: 'date-time fields', name: `round trip of ${value}`, got: m.fieldValue(m.parseFieldValue(value)), want: value,
  }));
  const labels = [
    ['one day', { from: local('2026-11-05T10:00:00'), to: local('2026-11-05T10:00:05.999') }, '10:00:00 – 10:00:05'],
    ['two days', { from: local('2026-11-04T23:00:00'), to: local('2026-11-05T01:00:00') }, '2026-11-04 23:00:00 – 2026-11-05 01:00:00'],
    ['an end today', { from: null, to: local('2026-11-05T09:00:00') }, 'Until 09:00:00'],
    ['a start yesterday', { from: local('2026-11-04T09:00:00'), to: null }, 'From 2026-11-04 09:00:00'],
  ].map(([name, range, want]) => ({ suite: 'range labels', name, got: m.timeRangeLabel(range, now), want }));
  const to = m.customRange('2026-11-05T10:00', '2026-11-05T10:00:05');
  return [...fields, ...roundTrip, ...labels,
    { suite: 'custom range', name: '"To" takes its whole second', got: to, want: { range: { from: local('2026-11-05T10:00:00'), to: local('2026-11-05T10:00:05.999') } } }];
}
