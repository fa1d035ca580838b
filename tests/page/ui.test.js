import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { debounce, throttle } from '../../src/view/debounce.js';
import { jsonHtml } from '../../src/view/jsonhtml.js';
import { uid } from '../../src/model/ids.js';

test('uid is the prefix, a hyphen and 1 to 8 base-36 characters', () => {
  for (let i = 0; i < 200; i++) assert.match(uid('tab'), /^tab-[0-9a-z]{1,8}$/);
  assert.match(uid(), /^id-[0-9a-z]{1,8}$/);
});

test('uid never answers an empty tail, even when the random number is 0', (t) => {
  const values = [0, 0.5];
  t.mock.method(Math, 'random', () => values.shift());
  assert.equal(uid('r'), 'r-i');
});

test('debounce runs once with the latest arguments, after the last call', () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const calls = [];
    const run = debounce((...args) => calls.push(args), 100);
    run(1);
    mock.timers.tick(60);
    run(2, 'b');
    mock.timers.tick(99);
    assert.deepEqual(calls, []);
    mock.timers.tick(1);
    assert.deepEqual(calls, [[2, 'b']]);
    run(3);
    mock.timers.tick(100);
    assert.deepEqual(calls, [[2, 'b'], [3]]);
  } finally {
    mock.timers.reset();
  }
});

// The clock of performance.now() moves with the mocked timers.
test('throttle runs a call after a quiet spell at once and holds later ones to one run at the end of the interval', (t) => {
  mock.timers.enable({ apis: ['setTimeout'] });
  let clock = 1000;
  t.mock.method(performance, 'now', () => clock);
  const advance = (ms) => {
    clock += ms;
    mock.timers.tick(ms);
  };
  try {
    let shown = 'a';
    const seen = [];
    const run = throttle(() => seen.push(shown), 200);
    run();
    assert.deepEqual(seen, ['a'], 'the first call runs at once');
    advance(50);
    shown = 'b';
    run();
    shown = 'c';
    run();
    advance(149);
    assert.deepEqual(seen, ['a'], 'calls within the interval wait');
    advance(1);
    assert.deepEqual(seen, ['a', 'c'], 'the held calls run once, showing the latest state');
    advance(100);
    run();
    advance(99);
    assert.deepEqual(seen, ['a', 'c'], 'the interval counts from the held run');
    advance(1);
    assert.deepEqual(seen, ['a', 'c', 'c']);
    advance(500);
    shown = 'd';
    run();
    assert.deepEqual(seen, ['a', 'c', 'c', 'd'], 'after a quiet spell a call runs at once again');
  } finally {
    mock.timers.reset();
  }
});

test('jsonHtml marks keys, texts, numbers and words, quotes included', () => {
  assert.equal(
    jsonHtml({ a: 1, b: 'true' }),
    '{\n  <span class="k">"a"</span>: <span class="n">1</span>,\n'
      + '  <span class="k">"b"</span>: <span class="s">"true"</span>\n}',
  );
  assert.equal(
    jsonHtml([true, false, null, -1.5e-7]),
    '[\n  <span class="b">true</span>,\n  <span class="b">false</span>,\n'
      + '  <span class="b">null</span>,\n  <span class="n">-1.5e-7</span>\n]',
  );
});

test('jsonHtml leaves digits, words and colons inside texts to the text', () => {
  assert.equal(jsonHtml('at 10:30 null "x"'), '<span class="s">"at 10:30 null \\"x\\""</span>');
  assert.equal(jsonHtml({ 'k:1': 'v' }), '{\n  <span class="k">"k:1"</span>: <span class="s">"v"</span>\n}');
});

test('jsonHtml escapes markup in keys and values', () => {
  const html = jsonHtml({ '<b>': '<img src=x onerror=alert(1)> & co' });
  assert.ok(!/<(?!\/?span)/.test(html), html);
  assert.ok(html.includes('"&lt;b&gt;"'));
  assert.ok(html.includes('&lt;img src=x onerror=alert(1)&gt; &amp; co'));
});

test('jsonHtml of a value with no JSON form is empty', () => {
  assert.equal(jsonHtml(undefined), '');
});
