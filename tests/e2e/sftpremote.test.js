// The SFTP browser of the remote-file panel against a real sshd: the panel without hosts, a host
// added from it, the login folder of a prepared home, "..", picks across folders in pick order, Select, and Open streaming what was picked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, appendFileSync, utimesSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';
import { click, modalButton, texts, answerPrompt, Key, press, setValue, typeText } from './support/page.js';
import { startSshd, SSHD_PASSWORD } from './support/sshd.js';

const rig = makeRig();
const MARKUP = '<img src=x onerror=window.__named=1>.log';
const home = join(rig.dir, 'server-home');
let app;
let sshd;

before(async () => {
  mkdirSync(join(home, 'logs'), { recursive: true });
  writeFileSync(join(home, 'logs', 'app.log'), 'boot\nready\n');
  writeFileSync(join(home, 'logs', 'old.log'), 'gone\n');
  writeFileSync(join(home, 'logs', MARKUP), '');
  writeFileSync(join(home, 'notes.log'), 'first note\n');
  utimesSync(join(home, 'notes.log'), 1700000000, 1700000000);
  writeFileSync(join(home, '.hidden'), 'secret\n');
  symlinkSync('logs', join(home, 'current'));
  sshd = await startSshd({ home });
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  await sshd?.remove();
  rig.remove();
});

const BROWSER = '#modal-root .modal-back:last-child';
const topTitle = () => app.exec('const h = document.querySelectorAll("#modal-root .modal-head"); return h.length ? h[h.length - 1].textContent : null');
const rowNames = () => app.exec(`return [...document.querySelectorAll(arguments[0])].map(${ENTRY})`, `${BROWSER} .pick-table tbody tr td:first-child`);
// An entry's first cell as "<kind mark> <name>": the drawn icon read back as the mark it stands for.
const ENTRY = '((td) => ({ folder: "📁", file: "📄", link: "↪" })[td.querySelector(".icon")?.dataset.icon] + " " + td.textContent)';
// The name cell of the row, scrolled into view: pointer actions do not scroll by themselves.
const row = (name) => app.exec(`const cell = [...document.querySelectorAll(arguments[0])].find((c) => ${ENTRY}(c) === arguments[1]);
  cell?.scrollIntoView({ block: 'center' }); return cell`, `${BROWSER} .pick-table tbody tr td:first-child`, name);
const listed = (folder) => app.until(`return document.querySelector(arguments[0])?.value === arguments[1]
  && !!document.querySelector(arguments[2])`, `the listing of ${folder}`, 30000,
`${BROWSER} input[data-noenter]`, folder, `${BROWSER} .pick-table tbody`);
const openFolder = async (name) => app.session.actions().doubleClick(await row(name)).perform();
const go = async () => (await app.exec('return [...document.querySelectorAll(arguments[0])].find((b) => b.textContent === "Go")', `${BROWSER} button`)).click();
const footText = () => app.exec('return document.querySelector(arguments[0]).textContent', `${BROWSER} .modal-foot .left`);
const shownLines = () => app.exec('const s = app.active?.store; return s ? Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)) : []');

const panelButton = (label) => app.exec('return [...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === arguments[0])', label);
async function fill(name, text) {
  await setValue(app, `#modal-root .conn-form [name="${name}"]`, text, ['input']);
}

// The first connection asks for the password and whether to trust the host, in either order.
async function answerLogin() {
  const answered = [];
  while (answered.length < 2) {
    const title = await app.until(`const h = document.querySelectorAll('#modal-root .modal-head');
      const t = h.length ? h[h.length - 1].textContent : '';
      return ['SSH password', 'Unknown host'].includes(t) && !arguments[0].includes(t) ? t : false`,
    'the login questions', 30000, answered).catch(async (e) => {
      throw new Error(`${e.message}; the top dialog is ${JSON.stringify(await topTitle())}`);
    });
    if (title === 'SSH password') await answerPrompt(app, SSHD_PASSWORD);
    else await press(app, Key.ENTER);
    answered.push(title);
  }
}

test('without SSH hosts the panel says so; a host added through "Manage connections…" fills the host list', async () => {
  await click(app, '#sidebar [data-open="remotefile"]');
  const noHosts = () => app.exec('const b = document.querySelector("#modal-root .src-panel .err-box"); return b.hidden ? null : b.textContent');
  assert.equal(await noHosts(), 'No SSH connections yet. Click “Manage connections” to add your Maximo server.');
  await (await panelButton('Browse…')).click();
  await app.until('return Array.from(document.querySelectorAll("#toast-root .toast"), (t) => t.textContent).includes("Add an SSH connection first")', 'the toast', 10000);
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root .modal").length'), 1);

  await (await panelButton('Manage connections…')).click();
  await app.until('const h = document.querySelectorAll("#modal-root .modal-head"); return h[h.length - 1].textContent === "Connections"', 'the connections');
  for (const [name, text] of [['name', 'loopback'], ['host', '127.0.0.1'], ['port', String(sshd.port)], ['username', 'root']]) await fill(name, text);
  await app.exec(`Array.from(document.querySelectorAll('#modal-root .conn-buttons button')).find((b) => b.textContent === 'Save').click()`);
  await app.until('return (window.app.settings.sshProfiles ?? []).length === 1', 'the saved host');
  await (await modalButton(app, 'Done')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 1', 'the connections to close');
  assert.equal(await app.exec('return [...document.querySelectorAll("#modal-root .src-panel select")][0].selectedOptions[0].textContent'), 'loopback  (root@127.0.0.1)');
  assert.equal(await noHosts(), null);
});

test('Browse lists the login folder, goes up and down, and picks across folders in pick order', async () => {
  await (await panelButton('Browse…')).click();
  // A refused question fails the listing in the table; Go asks again.
  await app.until('const h = document.querySelectorAll("#modal-root .modal-head"); return h.length === 3 && ["SSH password", "Unknown host"].includes(h[2].textContent)',
    'the first question', 30000);
  await press(app, Key.ESCAPE);
  await app.until('return document.querySelector(arguments[0])?.textContent === "Cancelled by user"', 'the refusal in the table', 30000, `${BROWSER} .err-box`);
  await go();
  await answerLogin();
  await listed('/root');
  assert.equal(await topTitle(), 'Browse loopback');
  assert.deepEqual(await rowNames(), ['📁 ..', '📁 logs', '↪ current', '📄 notes.log']);

  await openFolder('📁 ..');
  await listed('/');
  assert.ok((await rowNames()).includes('📁 root'));
  await openFolder('📁 root');
  await listed('/root');

  // The server resolves the link: the listing is the folder it points to.
  await openFolder('↪ current');
  await listed('/root/logs');
  // Names from the server are text.
  assert.deepEqual(await rowNames(), ['📁 ..', `📄 ${MARKUP}`, '📄 app.log', '📄 old.log']);
  assert.deepEqual(await app.exec('return [document.querySelectorAll("#modal-root img, #modal-root b").length, window.__named]'), [0, null]);
  await (await row('📄 old.log')).click();
  await (await row('📄 app.log')).click();
  await (await row('📄 old.log')).click();
  assert.equal(await footText(), '1 selected');
  await openFolder('📁 ..');
  await listed('/root');
  await (await row('📄 notes.log')).click();
  assert.equal(await footText(), '2 selected');

  // A missing middle folder fails as the server resolves the path; "~" is a plain name to it.
  // Typed paths go by Go or by a real Enter, which lists and leaves the browser open.
  const enter = () => press(app, Key.ENTER);
  for (const [typed, send, error] of [['/nope/<b>x', go, '/nope/<b>x: No such file: No such file'], ['~', enter, '/root/~: No such file: No such file']]) {
    await app.exec('const p = document.querySelector(arguments[0]); p.focus(); p.select()', `${BROWSER} input[data-noenter]`);
    await typeText(app, typed);
    await send();
    await app.until('return document.querySelector(arguments[0])?.textContent === arguments[1]', `the error for ${typed}`, 30000, `${BROWSER} .err-box`, error);
    assert.equal(await topTitle(), 'Browse loopback');
  }
  await app.exec('document.querySelector(arguments[0]).click()', `${BROWSER} label.check`);
  await listed('/root');
  assert.deepEqual(await rowNames(), ['📁 ..', '📁 logs', '📄 .hidden', '↪ current', '📄 notes.log']);
  assert.deepEqual(await app.exec(`const r = [...document.querySelectorAll(arguments[0])].find((r) => ${ENTRY}(r.children[0]) === '📄 notes.log');
    return [r.children[1].textContent, r.children[2].textContent === new Date(1700000000000).toLocaleString(), r.classList.contains('on')]`,
  `${BROWSER} .pick-table tbody tr`), ['11 B', true, true]);

  await (await modalButton(app, 'Select')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 1', 'the browser to close');
  assert.equal(await app.exec('return document.querySelector("#modal-root .src-panel textarea").value'), '/root/logs/app.log\n/root/notes.log');
  assert.equal(await app.exec('return app.lastRemoteDir[app.settings.sshProfiles[0].id]'), '/root');
});

test('Open streams the picked files from the host', async () => {
  await (await modalButton(app, 'Open')).click();
  await waitFor(async () => {
    const lines = await shownLines();
    return lines.includes('ready') && lines.includes('first note');
  }, { timeout: 30000, what: 'the lines of both files' });
  assert.deepEqual(await texts(app, '#source-chips .chip-src .label'), ['app.log @loopback', 'notes.log @loopback']);
  appendFileSync(join(home, 'logs', 'app.log'), 'later\n');
  await waitFor(async () => (await shownLines()).includes('later'), { timeout: 15000, what: 'the appended line' });
});
