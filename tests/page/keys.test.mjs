import test from 'node:test';
import assert from 'node:assert/strict';
import { shortcutOf, nextFontSize } from '../../src/app/keys.js';

const key = (k, mods = {}) => ({ key: k, code: mods.code ?? '', ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift, altKey: !!mods.alt });

test('key presses as WebKitGTK reports them map to their shortcuts', () => {
  const cases = [
    [key('t', { ctrl: true }), false, 'open-dialog'],
    [key('T', { ctrl: true, shift: true }), false, 'open-dialog'],
    [key('o', { meta: true }), false, 'open-files'],
    [key('w', { ctrl: true }), true, 'close-tab'],
    [key('Tab', { ctrl: true, code: 'Tab' }), false, 'next-tab'],
    [key('Unidentified', { ctrl: true, shift: true, code: 'Tab' }), false, 'prev-tab'],
    [key('=', { ctrl: true, code: 'Equal' }), false, 'font-up'],
    [key('+', { ctrl: true, shift: true, code: 'Equal' }), false, 'font-up'],
    [key('-', { ctrl: true }), false, 'font-down'],
    [key('0', { ctrl: true }), false, 'font-reset'],
    [key('f', { ctrl: true }), true, 'focus-search'],
    [key('F', { ctrl: true, shift: true }), false, 'focus-filter'],
    [key('e', { ctrl: true }), false, 'next-error'],
    [key('E', { ctrl: true, shift: true }), false, 'prev-error'],
    [key('k', { ctrl: true }), false, 'clear'],
    [key('F3'), true, 'find-next'],
    [key('F3', { shift: true }), false, 'find-prev'],
    [key('F2', { shift: true }), false, 'bookmark-prev'],
    [key('z', { alt: true, code: 'KeyZ' }), true, 'wrap'],
    [key('z', { alt: true, ctrl: true, code: 'KeyZ' }), false, null],
    [key('c', { ctrl: true }), false, 'copy'],
    [key('c', { ctrl: true }), true, null],
    [key('a', { ctrl: true }), true, null],
    [key('A', { ctrl: true, shift: true }), false, 'select-all'],
    [key('End'), false, 'follow'],
    [key('End', { ctrl: true }), false, null],
    [key('Home'), true, null],
    [key('Enter'), false, 'details'],
    [key('Escape'), false, 'escape'],
    [key('Escape'), true, null],
    [key('x'), false, null],
  ];
  for (const [e, inField, want] of cases) assert.equal(shortcutOf(e, inField), want, JSON.stringify({ e, inField }));
});

test('Enter on a button or link is that control\'s own; the other keys still work there', () => {
  const cases = [
    [key('Enter'), false, 'details'],
    [key('Enter'), true, null],
    [key('Escape'), true, 'escape'],
    [key('End'), true, 'follow'],
    [key('F3'), true, 'find-next'],
    [key('b', { ctrl: true }), true, 'bookmark'],
  ];
  for (const [e, onControl, want] of cases) assert.equal(shortcutOf(e, false, onControl), want, JSON.stringify({ e, onControl }));
});

test('font keys stay between 8 and 30', () => {
  const cases = [[12.5, 'font-up', 13.5], [30, 'font-up', 30], [8, 'font-down', 8], [20, 'font-reset', 12.5],
    [undefined, 'font-up', 13.5], [0.2, 'font-up', 9], [99, 'font-down', 29], ['x', 'font-down', 11.5]];
  for (const [from, action, want] of cases) assert.equal(nextFontSize(from, action), want, `${from} ${action}`);
});
