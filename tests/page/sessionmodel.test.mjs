import test from 'node:test';
import assert from 'node:assert/strict';
import { restoredActive, unopenedEntry, sessionValue } from '../../src/model/sessionmodel.js';

test('a restore activates the saved active tab, else the nearest restored one before it, else the first', () => {
  const [a, b, c] = ['a', 'b', 'c'];
  const cases = [
    [[a, b, c], 1, b],
    [[null, a, b], 1, a],
    [[null, a, b], 0, a],
    [[a, null, b], 1, a],
    [[a, null, null, b], 2, a],
    [[null, null, a], 1, a],
    [[a, b], 5, b],
    [[a, b, null], 9, b],
    [[a, b], -1, a],
    [[null, a], -1, a],
    [[a, b], undefined, a],
    [[a, b], 1.5, a],
    [[null, null], 1, null],
    [[], 0, null],
  ];
  for (const [opened, active, want] of cases) assert.equal(restoredActive(opened, active), want, JSON.stringify({ opened, active }));
});

// Tabs are plain names here; their saved form is the name in capitals.
const savedOf = (tab) => tab.toUpperCase();

test('unopened saved tabs are saved back where they stood among the open ones', () => {
  const cases = [
    ['failed first', ['one', 'two'], 'two', [unopenedEntry('bad', [])], { active: 2, tabs: ['bad', 'ONE', 'TWO'] }],
    ['failed in the middle', ['one', 'two'], 'one', [unopenedEntry('bad', ['one'])], { active: 0, tabs: ['ONE', 'bad', 'TWO'] }],
    ['failed last, a tab opened since', ['one', 'new'], 'new', [unopenedEntry('bad', ['one'])], { active: 2, tabs: ['ONE', 'bad', 'NEW'] }],
    ['two in a row keep their order', ['one', 'two'], 'two', [unopenedEntry('x', ['one']), unopenedEntry('y', ['one'])], { active: 3, tabs: ['ONE', 'x', 'y', 'TWO'] }],
    ['the tab before it was closed', ['two'], 'two', [unopenedEntry('bad', ['one', 'two'])], { active: 0, tabs: ['TWO', 'bad'] }],
    ['every tab before it was closed', ['three'], 'three', [unopenedEntry('bad', ['one', 'two'])], { active: 1, tabs: ['bad', 'THREE'] }],
    ['nothing open, nothing active', [], null, [unopenedEntry('bad', ['one'])], { active: -1, tabs: ['bad'] }],
    ['nothing unopened', ['one', 'two'], null, [], { active: -1, tabs: ['ONE', 'TWO'] }],
  ];
  for (const [what, tabs, active, unopened, want] of cases) assert.deepEqual(sessionValue(tabs, active, unopened, savedOf), want, what);
});

test('an unopened entry keeps the tabs before it as they were then', () => {
  const before = ['one'];
  const entry = unopenedEntry('bad', before);
  before.push('two');
  assert.deepEqual(sessionValue(['one', 'two'], 'two', [entry], savedOf), { active: 2, tabs: ['ONE', 'bad', 'TWO'] });
});
