import { test, mock } from 'node:test';
import assert from 'node:assert/strict';
import { debounce } from '../../src/view/debounce.js';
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
