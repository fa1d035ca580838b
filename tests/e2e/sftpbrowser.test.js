// Journeys through the SFTP browser of the remote-file panel in the real program. The folder
// listings are answered from the page's side of the bridge (the SSH side has journeys of its
// own): "..", picks across folders in pick order, a double click on a file, hidden names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { click, modalButton } from './support/page.js';

const rig = makeRig();
let app;
const SSH_ID = 'ssh-0000beef';

const HOME = { path: '/home/ops', entries: [{ name: 'logs', dir: true }, { name: '.profile', size: 10 }, { name: 'a.log', size: 2048, mtime: 1762330000000 }] };
const FOLDERS = {
  '.': HOME,
  '/home/ops': HOME,
  '/home/ops/logs': { path: '/home/ops/logs', entries: [{ name: 'b.log', size: 5 }, { name: 'c.log', size: 7 }, { name: 'cur', link: true }] },
};

before(async () => {
  rig.writeSettings({ sshProfiles: [{ id: SSH_ID, name: 'box', host: '192.0.2.8', port: 22, username: 'ops', auth: 'agent' }] });
  app = await startProgram(rig);
  await app.exec(`
    const real = window.api.call;
    const folders = arguments[0];
    window.__listed = [];
    window.api.call = (ch, ...args) => {
      if (ch !== 'discover:sftp') return real(ch, ...args);
      window.__listed.push(args);
      const answer = folders[args[1]];
      return answer ? Promise.resolve(answer) : Promise.reject(new Error(args[1] + ': Not a folder'));
    };`, FOLDERS);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

// An entry's first cell as "<kind mark> <name>": the drawn icon read back as the mark it stands for.
const ENTRY = '((td) => ({ folder: "📁", file: "📄", link: "↪" })[td.querySelector(".icon")?.dataset.icon] + " " + td.textContent)';
const rowNames = () => app.exec(`return [...document.querySelectorAll("#modal-root .modal-back:last-child .pick-table tbody tr")].map((r) => ${ENTRY}(r.children[0]))`);
const rowEvent = (name, type) => app.exec(`
  const row = [...document.querySelectorAll('#modal-root .modal-back:last-child .pick-table tbody tr')].find((r) => ${ENTRY}(r.children[0]) === arguments[0]);
  row.dispatchEvent(new MouseEvent(arguments[1], { bubbles: true }));`, name, type);
const listedAs = (rows) => app.until(`return JSON.stringify([...document.querySelectorAll("#modal-root .modal-back:last-child .pick-table tbody tr")].map((r) => ${ENTRY}(r.children[0]))) === arguments[0]`, `the rows ${rows}`, 10000, JSON.stringify(rows));
const footText = () => app.exec('return document.querySelector("#modal-root .modal-back:last-child .modal-foot .left").textContent');
const browse = async () => {
  await app.exec('[...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === "Browse…").click()');
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 2', 'the browser');
};

test('the browser starts in the login folder, hides dot names, and picks files across folders in order', async () => {
  await click(app, '#sidebar [data-open="remotefile"]');
  await browse();
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal-back:last-child .modal-head").textContent'), 'Browse box');
  await listedAs(['📁 ..', '📁 logs', '📄 a.log']);
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal-back:last-child input[data-noenter]").value'), '/home/ops');
  await app.exec('document.querySelector("#modal-root .modal-back:last-child label.check").click()');
  await listedAs(['📁 ..', '📁 logs', '📄 .profile', '📄 a.log']);
  await rowEvent('📄 a.log', 'click');
  assert.equal(await footText(), '1 selected');
  await rowEvent('📁 logs', 'click');
  assert.equal(await footText(), '1 selected');
  await rowEvent('📁 logs', 'dblclick');
  await listedAs(['📁 ..', '📄 b.log', '📄 c.log', '↪ cur']);
  await rowEvent('📄 c.log', 'click');
  await rowEvent('📄 b.log', 'click');
  await rowEvent('📄 b.log', 'click');
  await rowEvent('📄 b.log', 'click');
  assert.equal(await footText(), '3 selected');
  await rowEvent('↪ cur', 'dblclick');
  await app.until('return document.querySelector("#modal-root .modal-back:last-child .err-box")?.textContent === "/home/ops/logs/cur: Not a folder"', 'the error in the table');
  await app.exec('const p = document.querySelector("#modal-root .modal-back:last-child input[data-noenter]"); p.value = "/home/ops/logs"; p.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))');
  await listedAs(['📁 ..', '📄 b.log', '📄 c.log', '↪ cur']);
  await rowEvent('📁 ..', 'dblclick');
  await listedAs(['📁 ..', '📁 logs', '📄 .profile', '📄 a.log']);
  assert.equal(await app.exec('return window.__listed.at(-1)[1]'), '/home/ops');
  await (await modalButton(app, 'Select')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 1', 'the browser to close');
  assert.equal(await app.exec('return document.querySelector("#modal-root .src-panel textarea").value'),
    '/home/ops/a.log\n/home/ops/logs/c.log\n/home/ops/logs/b.log');
  assert.equal(await app.exec('return app.lastRemoteDir[arguments[0]]', SSH_ID), '/home/ops');
});

test('the next browser starts where the last one was; a double click on a file picks it once and selects', async () => {
  await browse();
  assert.equal(await app.exec('return window.__listed.at(-1)[1]'), '/home/ops');
  await listedAs(['📁 ..', '📁 logs', '📄 a.log']);
  await rowEvent('📄 a.log', 'click');
  await rowEvent('📄 a.log', 'click');
  await rowEvent('📄 a.log', 'dblclick');
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 1', 'the browser to close');
  assert.equal(await app.exec('return document.querySelector("#modal-root .src-panel textarea").value'),
    '/home/ops/a.log\n/home/ops/logs/c.log\n/home/ops/logs/b.log\n/home/ops/a.log');
  await browse();
  await (await modalButton(app, 'Cancel')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 1', 'the browser to close');
  assert.match(await app.exec('return document.querySelector("#modal-root .src-panel textarea").value'), /b\.log\n\/home\/ops\/a\.log$/);
  await (await modalButton(app, 'Cancel')).click();
});
