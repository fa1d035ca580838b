import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseColor, over, contrastRatio, readableColor, readableRules, MIN_TEXT_CONTRAST,
} from '../../src/model/contrast.js';

const hue = (hex) => {
  const { r, g, b } = parseColor(hex);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return null;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
};
const ratio = (a, b) => contrastRatio(parseColor(a), parseColor(b));

test('colours are parsed from hex and rgb(a) texts, and alpha is drawn over its background', () => {
  assert.deepEqual(parseColor('#fff'), { r: 255, g: 255, b: 255, a: 1 });
  assert.deepEqual(parseColor('rgba(207, 34, 46, 0.5)'), { r: 207, g: 34, b: 46, a: 0.5 });
  for (const bad of ['', 'red', '#12', 'rgb(1,2)', null]) assert.equal(parseColor(bad), null, String(bad));
  assert.deepEqual(over(parseColor('rgba(0, 0, 0, 0.5)'), parseColor('#ffffff')), { r: 127.5, g: 127.5, b: 127.5, a: 1 });
  assert.equal(ratio('#000000', '#ffffff').toFixed(1), '21.0');
});

test('a colour too faint for its background keeps its hue and reaches the ratio; a readable one stays', () => {
  const light = ['#ffffff', '#fcf1f1'];
  const dark = ['#14161a'];
  const cases = [
    // the built-in rules' timestamp, WARN, INFO and address colours on the light rows
    ['#79c0ff', light], ['#f2c94c', light], ['#6fcf97', light], ['#39c5bb', light],
    // a dark grey and a deep blue on the dark rows
    ['#444c56', dark], ['#0550ae', dark],
  ];
  for (const [fg, backgrounds] of cases) {
    const out = readableColor(fg, backgrounds);
    assert.notEqual(out, fg, fg);
    for (const bg of backgrounds) assert.ok(ratio(out, bg) >= MIN_TEXT_CONTRAST, `${fg} → ${out} on ${bg}: ${ratio(out, bg)}`);
    assert.ok(Math.abs(hue(out) - hue(fg)) < 4, `${fg} → ${out} keeps its hue`);
  }
  for (const [fg, bg] of [['#1f2328', '#ffffff'], ['#d7dae0', '#14161a'], ['#ff6b6b', '#14161a']]) {
    assert.equal(readableColor(fg, [bg]), fg);
  }
  // Not a colour it can read: left alone.
  assert.equal(readableColor('inherit', ['#ffffff']), 'inherit');
});

test('rules keep what they are; only a faint text colour changes, against the rule\'s own background first', () => {
  const rules = [
    { name: 'ts', fg: '#79c0ff' },
    { name: 'id', fg: '#ffffff', bg: '#b42318' },
    { name: 'faint on own', fg: '#ffd0d0', bg: '#ffffff' },
    { name: 'no colour', bg: '#eeeeee' },
  ];
  const out = readableRules(rules, ['#ffffff']);
  assert.notEqual(out[0].fg, '#79c0ff');
  assert.equal(out[0].name, 'ts');
  assert.equal(out[1], rules[1]);
  assert.ok(ratio(out[2].fg, '#ffffff') >= MIN_TEXT_CONTRAST);
  assert.equal(out[3], rules[3]);
  assert.equal(rules[0].fg, '#79c0ff', 'the given list is not changed');
});
