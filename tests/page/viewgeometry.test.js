// The log view's geometry and selection helpers; the view itself runs only in the web engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  MAX_SCROLL_PX, validFontSize, largestTop, fitBack, offsetForTop, topForOffset, topAfterScroll,
  wheelStep, wordRangeAt, orderedTextSel, textSelOnLine,
} from '../../src/view/viewgeometry.js';

test('font sizes that would break the row pool are replaced or clamped', () => {
  const cases = [[12.5, 12.5], [14, 14], ['13', 13], [0, 12.5], [NaN, 12.5], [Infinity, 12.5],
    ['big', 12.5], [undefined, 12.5], [0.2, 8], [-3, 8], [100, 30]];
  for (const [input, want] of cases) assert.equal(validFontSize(input), want, `validFontSize(${input})`);
});

test('the newest line ends in the last row but one', () => {
  assert.equal(largestTop(1000, 31), 970);
  assert.equal(largestTop(10, 31), 0);
  assert.equal(largestTop(0, 1), 0);
});

test('a scaled million-line log maps the bar linearly onto the lines', () => {
  const lineH = 19;
  const clientH = 588;
  const maxTop = largestTop(1000000, 31);
  assert.ok(1000000 * lineH > MAX_SCROLL_PX);
  const g = { lineH, scaled: true, maxTop, room: MAX_SCROLL_PX - clientH + lineH };
  const middle = topForOffset(Math.round(g.room / 2), g);
  assert.ok(Math.abs(middle - 500000) < 100, `middle of the bar shows line ${middle}`);
  assert.equal(topForOffset(g.room, g), maxTop);
  assert.equal(offsetForTop(maxTop, g), g.room);
  for (const top of [0, 1, 12345, 499999, maxTop - 1]) {
    assert.equal(topForOffset(Math.trunc(offsetForTop(top, g)), g), top, `round trip of ${top}`);
  }
  assert.equal(offsetForTop(5, { ...g, maxTop: 0 }), 0);
});

test('scrolling to the end of an unscaled range reaches the largest top', () => {
  // Root 600 px, 19 px rows: 31 rows, but the range ends at (n + 1) * 19 - 600, which is
  // no whole number of rows, so the plain division stops one line short of the bottom.
  const n = 1000;
  const g = { lineH: 19, scaled: false, maxTop: largestTop(n, 31), room: 0 };
  const maxOffset = (n + 1) * 19 - 600;
  assert.equal(topForOffset(maxOffset, g), g.maxTop - 1);
  assert.equal(topAfterScroll(maxOffset, maxOffset, g), g.maxTop);
  assert.equal(topAfterScroll(maxOffset - 19, maxOffset, g), g.maxTop - 2);
  assert.equal(topAfterScroll(0, maxOffset, g), 0);
});

test('fitBack gathers earlier lines while they fit, the last one always', () => {
  const rows = [1, 3, 1, 2, 5];
  const rowsOf = (i) => rows[i];
  assert.equal(fitBack(4, 4, rowsOf), 4);
  assert.equal(fitBack(3, 4, rowsOf), 2);
  assert.equal(fitBack(3, 7, rowsOf), 0);
  assert.equal(fitBack(0, 0, rowsOf), 0);
});

test('wheel deltas of a line or more move whole lines; small ones add up', () => {
  assert.deepEqual(wheelStep(0, 93 / 19), { step: 5, carry: 0 });
  assert.deepEqual(wheelStep(0, -1.2), { step: -1, carry: 0 });
  assert.deepEqual(wheelStep(0, 3), { step: 3, carry: 0 });
  let carry = 0;
  const steps = [];
  for (let k = 0; k < 4; k++) ({ step: steps[k], carry } = wheelStep(carry, 0.3));
  assert.deepEqual(steps, [0, 0, 0, 1]);
  assert.ok(Math.abs(carry - 0.2) < 1e-9);
  assert.deepEqual(wheelStep(0.9, -0.5), { step: 0, carry: -0.5 }, 'a change of direction drops the carry');
  assert.deepEqual(wheelStep(0.4, 0), { step: 0, carry: 0.4 });
});

test('a double click selects the word of ids, paths and numbers without trailing punctuation', () => {
  const cases = [
    ['CWWKF0011I: The server is ready', 3, 'CWWKF0011I'],
    ['CWWKF0011I: The server is ready', 10, 'CWWKF0011I'],
    ['error BMXAA6713E in', 8, 'BMXAA6713E'],
    ['error BMXAA6713E in', 16, 'BMXAA6713E'],
    ['at /opt/app/logs/ now', 5, '/opt/app/logs'],
    ['user@host:22.', 2, 'user@host:22'],
    ['a  b', 2, ' '],
    ['a -- b', 3, '-'],
  ];
  for (const [text, index, want] of cases) {
    const [a, b] = wordRangeAt(text, index);
    assert.equal(text.slice(a, b), want, `${JSON.stringify(text)} at ${index}`);
  }
  assert.deepEqual(wordRangeAt('', 0), [0, 0]);
});

test('a character selection reads in order and splits over its lines', () => {
  assert.equal(orderedTextSel({ a: { id: 3, col: 4 }, b: { id: 3, col: 4 } }), null);
  assert.equal(orderedTextSel(null), null);
  const order = orderedTextSel({ a: { id: 7, col: 2 }, b: { id: 5, col: 9 } });
  assert.deepEqual(order, { start: { id: 5, col: 9 }, end: { id: 7, col: 2 } });
  assert.deepEqual(textSelOnLine(order, 5), { start: 9, end: Infinity });
  assert.deepEqual(textSelOnLine(order, 6), { start: 0, end: Infinity });
  assert.deepEqual(textSelOnLine(order, 7), { start: 0, end: 2 });
  assert.equal(textSelOnLine(order, 8), null);
  assert.equal(textSelOnLine(order, 4), null);
  const oneLine = orderedTextSel({ a: { id: 2, col: 8 }, b: { id: 2, col: 3 } });
  assert.deepEqual(textSelOnLine(oneLine, 2), { start: 3, end: 8 });
});
