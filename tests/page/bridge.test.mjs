import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { batchLines, toBatch } from '../../src/model/storebatch.js';

// Values made inside the other realm compare by content only once they are plain again.
const plain = (v) => JSON.parse(JSON.stringify(v));

const SOURCE = readFileSync(new URL('../../src/app/bridge.js', import.meta.url), 'utf8');

// bridge.js in a window of its own, on a host that records what it is asked.
function loadBridge(answer = () => null) {
  const calls = [];
  const listeners = {};
  let drag = null;
  const warnings = [];
  const host = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    listen: (event, fn) => { listeners[event] = fn; },
    onDragDrop: (fn) => { drag = fn; },
    setTheme: (theme) => answer('host:setTheme', { theme }),
  };
  const window = { __VELMORA_HOST__: host };
  vm.runInNewContext(SOURCE, { window, Promise, Error, String, Array, console: { warn: (...a) => warnings.push(a) } });
  return { api: window.api, calls, listeners, drag: (e) => drag(e), warnings };
}

test('call sends the channel and its arguments as a list', async () => {
  const b = loadBridge(() => Promise.resolve({ ok: 1 }));
  assert.deepEqual(await b.api.call('settings:patch', { a: 1 }), { ok: 1 });
  await b.api.call('settings:get');
  assert.deepEqual(plain(b.calls.map((c) => [c.cmd, c.args])), [['call', { ch: 'settings:patch', args: [{ a: 1 }] }], ['call', { ch: 'settings:get', args: [] }]]);
  await b.api.replyPrompt('p1', false);
  assert.deepEqual(plain(b.calls[2]), { cmd: 'prompt_reply', args: { reqId: 'p1', value: false } });
});

test('a rejection becomes an error carrying the back end\'s text', async () => {
  const cases = [
    ['plain text', () => Promise.reject("Couldn't save /x: No space left on device"), "Couldn't save /x: No space left on device"],
    ['an error', () => Promise.reject(new Error('unknown channel')), 'unknown channel'],
    ['an object with a message', () => Promise.reject({ message: 'bad' }), 'bad'],
    ['an empty message', () => Promise.reject({ message: '' }), '[object Object]'],
    ['a number', () => Promise.reject(42), '42'],
    ['a throw', () => { throw new Error('sync'); }, 'sync'],
  ];
  for (const [name, answer, want] of cases) {
    const b = loadBridge(answer);
    await assert.rejects(b.api.call('x'), (e) => e.message === want, name);
  }
});

test('drag events reach the drop handlers; missing handlers are skipped', () => {
  const b = loadBridge();
  const seen = [];
  b.api.onFileDrop({ over: () => seen.push('over'), drop: (paths) => seen.push(paths) });
  for (const e of [{ type: 'enter' }, { type: 'over' }, { type: 'leave' }, { type: 'drop', paths: ['/a.log'] }, { type: 'drop' }]) b.drag(e);
  assert.deepEqual(plain(seen), ['over', 'over', ['/a.log'], []]);
});

test('the window theme sets the frame and the title bar; failures only warn, without arguments', async () => {
  const b = loadBridge((cmd, args) => (cmd === 'host:setTheme' ? Promise.reject(new Error('no window')) : Promise.reject(new Error('no title bar'))));
  await b.api.setWindowTheme('light', '#f6f7f9', '#1f2328');
  assert.deepEqual(plain(b.calls.at(-1)), { cmd: 'call', args: { ch: 'window:titleBar', args: ['#f6f7f9', '#1f2328'] } });
  assert.deepEqual(b.warnings, [['setTheme failed:', 'no window'], ['title bar colours failed:', 'no title bar']]);
});

test('events are subscribed by name', () => {
  const b = loadBridge();
  const fns = ['onLines', 'onStatus', 'onPrompt', 'onWindowClosing'].map((name) => {
    const fn = () => {};
    b.api[name](fn);
    return fn;
  });
  assert.deepEqual(Object.keys(b.listeners), ['src:lines', 'src:status', 'prompt', 'window:closing']);
  assert.deepEqual(Object.values(b.listeners), fns);
});

const HOST_SCRIPT = readFileSync(new URL('../../backend/src/shell/host_script.js', import.meta.url), 'utf8');

// The host script in a window of its own; its dispatch functions as the native side calls them.
function loadHostScript() {
  const window = {};
  vm.runInNewContext(HOST_SCRIPT, { window, Promise, Error, JSON, Array, Map, Set, Object, console });
  return window;
}

// A batch's lines as the native side sends them with the lines above U+00FF apart: their places
// in the text left empty, they themselves joined, and their indices.
function wideApart(lines) {
  const at = lines.flatMap((line, i) => (/[^\u0000-\u00ff]/.test(line) ? [i] : []));
  const text = lines.map((line, i) => (at.includes(i) ? '' : line)).join('\n');
  return [text, at.map((i) => lines[i]).join('\n'), at.join(',')];
}

// A batch as a listener got it, its lines as an array whichever form they came in (read as the
// store reads them).
function asArrays(batch) {
  const b = plain(batch);
  return Array.isArray(b.lines) ? b : { ...b, lines: batchLines(toBatch(b.lines)) };
}

test('a batch sent as one joined text, wide lines apart or not, reaches the listeners as the same batch sent as JSON', () => {
  const w = loadHostScript();
  const seen = [];
  w.__VELMORA_HOST__.listen('src:lines', (batch) => seen.push(asArrays(batch)));
  const cases = [
    { id: 's1', lines: ['a', '', 'tab\there "quoted" \\ é 😀'], marks: null },
    { id: 's1', lines: [''], marks: null },
    { id: 's2', lines: ['x', '──── file rotated ────', 'y'], marks: [0, 1, 0] },
    { id: 's2', lines: ['── a', 'é', '', '😀', '── b'], marks: null },
  ];
  for (const batch of cases) {
    w.__velmoraDispatch__('src:lines', JSON.parse(JSON.stringify(batch)));
    const marks = batch.marks ? batch.marks.join('') : '';
    w.__velmoraDispatchLines__(batch.id, batch.lines.join('\n'), batch.lines.length, marks);
    const [text, wide, wideAt] = wideApart(batch.lines);
    w.__velmoraDispatchLines__(batch.id, text, batch.lines.length, marks, wide, wideAt);
  }
  assert.equal(seen.length, 3 * cases.length);
  for (let i = 0; i < cases.length; i++) {
    assert.deepEqual(seen[3 * i + 1], cases[i]);
    assert.deepEqual(seen[3 * i + 1], seen[3 * i]);
    assert.deepEqual(seen[3 * i + 2], cases[i], 'wide lines apart');
  }
});
