import test from 'node:test';
import assert from 'node:assert/strict';
import {
  tabTitle, tabState, badgeText, describeSpec, kindOf, fileSpec, savedTabOf, favFromTab,
  savedTabOptions, statusRuns, sourcesLiveText, specWithoutId, sendableSpec, newFilter, progressText,
  favoriteRef, favoriteIndex, selectedCount,
} from '../../src/model/tabmodel.js';
import { LogStore } from '../../src/model/logstore.js';
import { compileFilter } from '../../src/model/rules.js';

const settings = {
  sshProfiles: [{ id: 'ssh-1', name: 'prod box', user: 'me', host: 'p.example' }],
  clusters: [{ id: 'cl-1', name: 'Main cluster' }],
};

function fakeTab(specs, extra = {}) {
  return {
    name: '',
    specs,
    status: {},
    filter: { ...newFilter(), includes: [{ pattern: 'x' }], time: { last: 15, from: 1, to: null } },
    search: { text: 'timeout', regex: false, caseSensitive: false },
    store: { json: true, group: false },
    view: { wrap: true },
    ...extra,
  };
}

test('tab titles count live sources only', () => {
  const a = { id: 'a', label: 'a.log' };
  const b = { id: 'b', label: 'b.log' };
  const c = { id: 'c', label: 'c.log' };
  const cases = [
    [[], '', 'Empty'],
    [[a], '', 'a.log'],
    [[a, b, c], '', 'a.log +2'],
    [[a, { ...b, removed: true }, c], '', 'a.log +1'],
    [[{ ...a, removed: true }], '', 'Empty'],
    [[a, b], 'prod', 'prod'],
  ];
  for (const [specs, name, want] of cases) assert.equal(tabTitle(fakeTab(specs, { name })), want);
});

test('the tab dot takes the first state that applies', () => {
  const st = (...states) => Object.fromEntries(states.map((s, i) => [`s${i}`, { state: s, message: '' }]));
  const cases = [
    [st('streaming', 'ended'), 'streaming'],
    [st('streaming', 'error'), 'error'],
    [st('auth', 'reconnecting'), 'auth'],
    [st('streaming', 'reconnecting'), 'connecting'],
    [st('stopped'), 'stopped'],
    [st('ended', 'stopped'), 'ended'],
    [{}, 'ended'],
  ];
  for (const [status, want] of cases) assert.equal(tabState(status), want, JSON.stringify(status));
});

test('badges stop counting at 99', () => {
  assert.deepEqual([1, 99, 100, 150].map(badgeText), ['1', '99', '99+', '99+']);
});

test('spec descriptions and dialog panels', () => {
  const cases = [
    [{ kind: 'file', host: 'local', path: '/var/log/a.log' }, 'file /var/log/a.log on local', 'localfile'],
    [{ kind: 'file', path: '/a' }, 'file /a on local', 'localfile'],
    [{ kind: 'file', host: 'ssh-1', path: '/a' }, 'file /a on prod box', 'remotefile'],
    [{ kind: 'file', host: 'ssh-gone', path: '/a' }, 'file /a on ssh-gone', 'remotefile'],
    [{ kind: 'docker', host: 'local', container: 'web' }, 'docker logs web on local', 'docker'],
    [{ kind: 'k8s', clusterId: 'cl-1', namespace: 'ns1', pod: 'p-1' }, 'Main cluster · ns ns1 · p-1', 'k8s'],
    [{ kind: 'k8s', clusterId: 'x', namespace: 'ns1', selector: 'app=web', container: 'c' }, 'cluster · ns ns1 · -l app=web -c c', 'k8s'],
    [{ kind: 'command', host: 'local', command: 'journalctl -f' }, '$ journalctl -f on local', 'command'],
    [{ kind: 'nope' }, '', 'nope'],
  ];
  for (const [spec, text, panel] of cases) {
    assert.equal(describeSpec(spec, settings), text);
    assert.equal(kindOf(spec), panel);
  }
  assert.equal(kindOf(undefined), 'localfile');
});

test('opened files are named after the part after the last separator', () => {
  assert.deepEqual(fileSpec('/var/log/app.log', undefined), {
    kind: 'file', host: 'local', path: '/var/log/app.log', tailLines: 100000, follow: true, label: 'app.log',
  });
  assert.equal(fileSpec('C:\\logs\\x.txt', 5).label, 'x.txt');
  assert.equal(fileSpec('/a', 5).tailLines, 5);
});

test('the initial lines of an opened file: "Everything" (-1) and counts are kept, nonsense falls back', () => {
  const cases = [[-1, -1], [0, 0], [5, 5], [undefined, 100000], [-2, 100000], [1.5, 100000], ['100', 100000], [null, 100000]];
  for (const [fileTail, want] of cases) assert.equal(fileSpec('/a', fileTail).tailLines, want, String(fileTail));
});

test('saved forms keep live specs without ids; a favorite keeps no time range and no search', () => {
  const tab = fakeTab([{ id: 's1', kind: 'file', label: 'a' }, { id: 's2', kind: 'file', label: 'b', removed: true }]);
  const saved = savedTabOf(tab);
  assert.deepEqual(saved.specs, [{ kind: 'file', label: 'a' }]);
  assert.deepEqual(saved.filter.time, { last: 15, from: 1, to: null });
  assert.equal(saved.search.text, 'timeout');
  assert.deepEqual([saved.json, saved.group, saved.wrap], [true, false, true]);
  assert.notEqual(saved.filter, tab.filter);
  const fav = favFromTab(tab, '');
  assert.equal(fav.name, 'a');
  assert.equal(fav.filter.time, null);
  assert.equal('search' in fav, false);
  assert.deepEqual(tab.filter.time, { last: 15, from: 1, to: null }, 'the tab keeps its own range');
  assert.equal(sendableSpec({ id: 'x', removed: true, kind: 'file' }).removed, undefined);
  assert.equal(specWithoutId({ id: 'x', kind: 'file' }).id, undefined);
});

test('a favorite is found again at its place, checked against its content', () => {
  const a = { name: 'a', specs: [] };
  const b = { name: 'b', specs: [] };
  const twin = () => ({ name: 'same', specs: [{ kind: 'file', path: '/x' }] });
  const shown = [a, twin(), twin(), b];
  // [the list when the action runs, the place shown, the place acted on]
  const cases = [
    [shown, 2, 2],                                  // the second of two identical favorites
    [shown, 1, 1],
    [[a, twin(), b], 2, 1],                          // one twin deleted meanwhile: the one left
    [[twin(), twin(), b], 2, 1],                     // an entry before it deleted: nearest twin
    [[a, twin(), twin(), { ...b, name: 'c' }], 3, -1], // renamed meanwhile: no longer this one
    [[a], 2, -1],
    [[], 0, -1],
  ];
  for (const [now, at, want] of cases) {
    assert.equal(favoriteIndex(now, favoriteRef(shown, at)), want, `shown at ${at} in ${JSON.stringify(now.map((f) => f.name))}`);
  }
});

test('saved tabs that cannot be tabs are refused, odd parts are made sound', () => {
  for (const bad of ['garbage', null, [], { specs: 'nope' }, { specs: [5] }, { specs: [{ path: '/a' }] }]) {
    assert.throws(() => savedTabOptions(bad), Error, JSON.stringify(bad));
  }
  const o = savedTabOptions({
    name: 5, specs: [{ id: 'old', kind: 'file', path: '/a' }],
    filter: { includes: 'x', excludes: [null, { pattern: 'y' }], levels: 'all', includeMode: 'weird', context: 'a', time: 3 },
    search: { text: 7 }, json: 'yes', group: false, wrap: 1,
  });
  assert.equal(o.name, '');
  assert.deepEqual(o.specs, [{ kind: 'file', path: '/a' }]);
  assert.deepEqual(o.filter, { levels: null, includes: [], excludes: [{ pattern: 'y' }], includeMode: 'any', context: 0, time: null });
  assert.deepEqual(o.search, { text: '', regex: false, caseSensitive: false });
  assert.deepEqual([o.json, o.group, o.wrap], [undefined, false, false]);
});

test('status bar text', () => {
  const text = (o) => statusRuns({ lines: 0, shown: 0, filtered: false, selected: 0, errors: 0, warnings: 0, dropped: 0, maxLines: 100, ...o })
    .map((r) => r.bold ?? r.text).join('');
  assert.equal(text({ lines: 1234, errors: 2, warnings: 1 }), '1,234 lines · 2 errors · 1 warnings');
  assert.equal(text({ lines: 10, filtered: true, shown: 3, selected: 2 }), '10 lines · 3 shown · 2 selected · 0 errors · 0 warnings');
  assert.equal(text({ lines: 95, dropped: 1006, maxLines: 100 }), '95 lines · 0 errors · 0 warnings · 1,006 oldest lines dropped (buffer limit 100)');
  const live = (states) => sourcesLiveText({
    specs: states.map((_, i) => ({ id: `s${i}` })),
    status: Object.fromEntries(states.map((s, i) => [`s${i}`, { state: s }])),
  });
  assert.equal(live(['streaming']), '1/1 source live');
  assert.equal(live(['streaming', 'ended', 'streaming']), '2/3 sources live');
});

test('the progress field shows a running rebuild and is empty without one', () => {
  const cases = [[0, 'Filtering… 0%'], [0.424, 'Filtering… 42%'], [0.995, 'Filtering… 100%'], [null, ''], [undefined, '']];
  for (const [fraction, want] of cases) assert.equal(progressText(fraction), want, String(fraction));
});

test('the selected count covers the shown lines between anchor and focus that are still buffered', async () => {
  // 1,200 lines under a limit of 100: the trim keeps ids 1105..1199. Odd ids say "keep".
  const store = new LogStore({ group: false, maxLines: 100 });
  store.append(0, Array.from({ length: 1200 }, (_, i) => (i % 2 ? `keep ${i}` : `drop ${i}`)));
  assert.equal(store.firstId, 1105);
  const shownBetween = ({ anchor, focus }) => {
    let n = 0;
    for (let id = Math.min(anchor, focus); id <= Math.max(anchor, focus); id++) if (store.isVisible(id)) n++;
    return n;
  };
  const sels = [
    { anchor: 1150, focus: 1150 }, { anchor: 1151, focus: 1151 }, { anchor: 1160, focus: 1150 },
    { anchor: 0, focus: 1110 }, { anchor: 0, focus: 1000 }, { anchor: 1190, focus: 5000 },
  ];
  const unfiltered = [1, 1, 11, 6, 0, 10];
  const filtered = [0, 1, 5, 3, 0, 5];
  assert.equal(selectedCount(null, store), 0);
  assert.deepEqual(sels.map((sel) => selectedCount(sel, store)), unfiltered);
  await store.setFilter(compileFilter({ includes: [{ pattern: 'keep' }] }));
  assert.equal(selectedCount(null, store), 0);
  assert.deepEqual(sels.map((sel) => selectedCount(sel, store)), filtered);
  assert.deepEqual(sels.map(shownBetween), filtered);
});
