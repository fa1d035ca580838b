// Questions from the back end (host keys, passwords) as boxes in the real page, each answered by
// its own request id.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';
import { Key, press, modalButton, modalCount, typeText } from './support/page.js';

const rig = makeRig();
let app;

before(async () => {
  app = await startProgram(rig);
  await app.exec(`
    window.__replies = [];
    const reply = window.api.replyPrompt;
    window.api.replyPrompt = (reqId, value) => { window.__replies.push([reqId, value]); return reply(reqId, value); };`);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const replies = () => app.exec('return window.__replies');
const ask = (payload) => app.dispatch('prompt', payload);
const nextReply = async (count) => {
  await waitFor(async () => (await replies()).length === count, { what: `reply ${count}` });
  return (await replies())[count - 1];
};
const topButtons = () => app.exec(`const boxes = document.querySelectorAll('#modal-root .modal');
  return Array.from(boxes[boxes.length - 1].querySelectorAll('.modal-foot button'), (b) => ({ text: b.textContent, cls: b.className }))`);

test('a changed host key asks with a dangerous button that Enter does not press', async () => {
  await ask({ reqId: 'p1', kind: 'hostkey', title: 'HOST KEY CHANGED', message: 'The key of <b>db</b> changed.', danger: true });
  await waitFor(async () => (await modalCount(app)) === 1, { what: 'the box' });
  assert.deepEqual(await topButtons(), [{ text: 'Cancel', cls: 'tb' }, { text: 'Accept new key', cls: 'tb danger' }]);
  assert.equal(await app.exec('return document.querySelector("#modal-root pre.msg").textContent'), 'The key of <b>db</b> changed.');
  await press(app, Key.ENTER);
  assert.equal(await modalCount(app), 1);
  await press(app, Key.ESCAPE);
  assert.deepEqual(await nextReply(1), ['p1', false]);
});

test('a new host key is trusted with Enter', async () => {
  await ask({ reqId: 'p2', kind: 'hostkey', title: 'Unknown host', message: 'fingerprint', danger: false });
  await waitFor(async () => (await modalCount(app)) === 1, { what: 'the box' });
  assert.deepEqual((await topButtons())[1], { text: 'Trust host', cls: 'tb primary' });
  await press(app, Key.ENTER);
  assert.deepEqual(await nextReply(2), ['p2', true]);
});

test('a password question masks the field and answers text or null', async () => {
  await ask({ reqId: 'p3', kind: 'password', title: 'Password', message: 'for me@host' });
  await waitFor(async () => (await modalCount(app)) === 1, { what: 'the box' });
  assert.equal(await app.exec('return document.querySelector("#modal-root input").type'), 'password');
  await (await modalButton(app, 'Cancel')).click();
  assert.deepEqual(await nextReply(3), ['p3', null]);
  await ask({ reqId: 'p4', kind: 'passphrase', title: 'Key passphrase', message: '' });
  await waitFor(async () => (await modalCount(app)) === 1, { what: 'the box' });
  await (await modalButton(app, 'OK')).click();
  assert.deepEqual(await nextReply(4), ['p4', '']);
});

test('a question with echo shows what is typed', async () => {
  await ask({ reqId: 'p5', kind: 'keyboard-interactive', title: 'Verification', message: 'Code:', echo: true });
  await app.until('return document.activeElement === document.querySelector("#modal-root input")', 'the focused field');
  assert.equal(await app.exec('return document.querySelector("#modal-root input").type'), 'text');
  await typeText(app, '123456');
  await press(app, Key.ENTER);
  assert.deepEqual(await nextReply(5), ['p5', '123456']);
});

test('two questions at once give two boxes, each answering its own id', async () => {
  await ask({ reqId: 'p6', kind: 'password', title: 'First', message: '' });
  await ask({ reqId: 'p7', kind: 'password', title: 'Second', message: '' });
  await waitFor(async () => (await modalCount(app)) === 2, { what: 'two boxes' });
  assert.deepEqual(await app.exec('return Array.from(document.querySelectorAll("#modal-root .modal-head"), (e) => e.textContent)'), ['First', 'Second']);
  await (await modalButton(app, 'Cancel')).click();
  assert.deepEqual(await nextReply(6), ['p7', null]);
  assert.equal(await modalCount(app), 1);
  await (await modalButton(app, 'Cancel')).click();
  assert.deepEqual(await nextReply(7), ['p6', null]);
});
