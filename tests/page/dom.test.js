// `h` is the page's element builder and its only HTML sink; a few stand-in node classes are
// enough to show which input becomes markup and which stays text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { h, setText } from '../../src/view/dom.js';

class FakeNode {}
class FakeText extends FakeNode {
  constructor(text) { super(); this.text = text; }
}
class FakeElement extends FakeNode {
  constructor(tag) {
    super();
    this.tagName = tag.toUpperCase();
    this.attrs = {};
    this.kids = [];
    this.listeners = {};
    this.style = {};
    this.className = '';
    this.innerHTML = '';
    this.value = '';
    this.hidden = false;
    this.title = '';
  }
  setAttribute(name, value) { this.attrs[name] = String(value); }
  addEventListener(type, fn) { this.listeners[type] = fn; }
  append(...nodes) { this.kids.push(...nodes); }
}

const saved = {};
before(() => {
  saved.document = globalThis.document;
  saved.Node = globalThis.Node;
  globalThis.Node = FakeNode;
  globalThis.document = {
    createElement: (tag) => new FakeElement(tag),
    createTextNode: (text) => new FakeText(text),
  };
});
after(() => {
  globalThis.document = saved.document;
  globalThis.Node = saved.Node;
});

test('children are text nodes, never markup; only `html` writes HTML', () => {
  const hostile = '<img src=x onerror=alert(1)>';
  const el = h('div', { html: '<b>ok</b>' }, hostile, 0, [null, undefined, false, ['deep', 7]]);
  assert.equal(el.innerHTML, '<b>ok</b>');
  assert.deepEqual(el.kids.map((k) => k.text), [hostile, '0', 'deep', '7']);
  assert.ok(el.kids.every((k) => k instanceof FakeText));
});

test('nodes given as children are appended as they are', () => {
  const inner = h('span', {});
  const el = h('div', null, inner);
  assert.equal(el.kids[0], inner);
});

test('attributes follow their rules in order', () => {
  const onclick = () => {};
  const el = h('input', {
    class: 'tb primary', style: { width: '10px' }, onClick: onclick, value: 'v', hidden: true,
    title: 5, disabled: false, skipped: null, 'data-noenter': true, placeholder: 'Type…', spellcheck: 'false',
  });
  assert.equal(el.className, 'tb primary');
  assert.deepEqual(el.style, { width: '10px' });
  assert.equal(el.listeners.click, onclick);
  assert.equal(el.value, 'v');
  assert.equal(el.hidden, true);
  assert.equal(el.title, 5);
  assert.equal(el.disabled, undefined);
  assert.deepEqual(el.attrs, { 'data-noenter': '', placeholder: 'Type…', spellcheck: 'false' });
});

test('setText writes an element\'s text only when it differs', () => {
  const writes = [];
  let text = 'searching…';
  const el = {
    get textContent() { return text; },
    set textContent(v) { writes.push(v); text = v; },
  };
  setText(el, 'searching…');
  setText(el, '12 lines…');
  setText(el, '12 lines…');
  setText(el, '');
  assert.deepEqual(writes, ['12 lines…', '']);
});
