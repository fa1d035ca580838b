// The connection manager in the real program against a loopback sshd: saving, the secrets it
// sends, "Save & test" with the host-key and password questions, forgetting a host key, a changed
// key, deleting, and the cluster form's paste field and modes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { By } from 'selenium-webdriver';
import { makeRig, startProgram } from './support/rig.js';
import { Key, click, press, modalButton, modalCount, texts, answerPrompt } from './support/page.js';
import { startSshd, SSHD_PASSWORD } from './support/sshd.js';

const rig = makeRig();
let app;
let sshd;

before(async () => {
  sshd = await startSshd();
  app = await startProgram(rig);
  await click(app, '#btn-connections');
  await app.until('return document.querySelector("#modal-root .modal-head")?.textContent === "Connections"', 'the dialog');
});

after(async () => {
  await app?.quit();
  await sshd?.remove();
  rig.remove();
});

const control = (name) => `#modal-root .conn-form [name="${name}"]`;
async function fill(name, text) {
  const [el] = await app.session.findElements(By.css(control(name)));
  await el.clear();
  if (text !== '') await el.sendKeys(text);
}
const choose = (name, value) => app.exec(`const el = document.querySelector(arguments[0]);
  el.value = arguments[1]; el.dispatchEvent(new Event('change', { bubbles: true }));`, control(name), value);
const formButton = (label) => app.exec(`return Array.from(document.querySelectorAll('#modal-root .conn-buttons button'))
  .find((b) => b.textContent === arguments[0])`, label);
const pressForm = async (label) => (await formButton(label)).click();
const statusBox = () => app.exec(`const s = document.querySelector('#modal-root .conn-status');
  return s && !s.hidden ? { text: s.textContent, error: s.classList.contains('err-box') } : null`);
async function statusUntil(test, what) {
  try {
    await app.until(`const s = document.querySelector('#modal-root .conn-status');
      return !!s && !s.hidden && (${test})(s.textContent, s.classList.contains('err-box'))`, what, 30000);
  } catch (e) {
    throw new Error(`${e.message}; the status box holds ${JSON.stringify(await statusBox())}`);
  }
}
const heading = () => app.exec('return document.querySelector("#modal-root .conn-form h4")?.textContent');
const profiles = () => rig.readSettings().sshProfiles;
const topTitle = () => app.exec(`const h = document.querySelectorAll('#modal-root .modal-head'); return h[h.length - 1].textContent`);
const question = (title) => app.until(`const h = document.querySelectorAll('#modal-root .modal-head');
  return h.length > 1 && h[h.length - 1].textContent === arguments[0]`, `the question "${title}"`, 30000, title);
const toastSeen = (text) => app.until('return Array.from(document.querySelectorAll("#toast-root .toast"), (t) => t.textContent).includes(arguments[0])',
  `the toast "${text}"`, 10000, text);

test('a new SSH host is checked, saved once, and named after its host', async () => {
  assert.deepEqual(await texts(app, '#modal-root .list-pane .it.sub'), ['None yet']);
  assert.equal(await heading(), 'New SSH host');
  await pressForm('Save');
  assert.deepEqual(await statusBox(), { text: 'Host and user are required', error: true });
  assert.equal(rig.readSettings().sshProfiles?.length ?? 0, 0);

  await fill('host', '127.0.0.1');
  await fill('username', 'root');
  await fill('port', '');
  await pressForm('Save');
  await toastSeen('Saved');
  assert.equal((await texts(app, '#modal-root .list-pane .it .sub'))[0], 'root@127.0.0.1:22');
  assert.deepEqual(profiles().map((p) => [p.name, p.port]), [['127.0.0.1', 22]]);
  assert.equal(await heading(), 'Edit SSH host', 'the heading follows the save');
  assert.equal(await app.exec('return document.querySelector(arguments[0]).value', control('host')), '127.0.0.1', 'the form keeps what was typed');
});

test('"Save & test" trusts the new host, shows the probe, and keeps the password out of settings.json', async () => {
  await fill('port', String(sshd.port));
  await fill('password', SSHD_PASSWORD);
  const label = await app.exec(`return document.querySelector(arguments[0]).closest('label').textContent`, control('remember'));
  assert.equal(label, 'Remember for this run only (no keyring available)');
  await pressForm('Save & test');
  await question('Unknown host');
  await press(app, Key.ENTER);
  await statusUntil('(t) => t.startsWith("✔ Connected\\nLinux")', 'the probe output');
  assert.equal(profiles().length, 1, 'the second save updated the same profile');
  assert.equal(profiles()[0].port, sshd.port);
  assert.equal(rig.settingsText().includes(SSHD_PASSWORD), false);
  assert.equal(await app.exec('return app.settings.sshProfiles[0].hasPassword'), true);
});

test('the saved host key can be forgotten, and the next test asks again', async () => {
  await click(app, '#modal-root .list-pane .it:not(.sub)');
  assert.equal(await heading(), 'Edit SSH host');
  const row = await app.exec('return document.querySelector("#modal-root .conn-form .mono.muted")?.textContent');
  assert.equal(row, sshd.fingerprint());
  await app.exec(`Array.from(document.querySelectorAll('#modal-root .conn-form button')).find((b) => b.textContent === 'Forget').click()`);
  await toastSeen('Host key forgotten');
  assert.deepEqual(rig.readSettings().knownHosts, {});
  await pressForm('Save & test');
  await question('Unknown host');
  await (await modalButton(app, 'Cancel')).click();
  await statusUntil('(t, error) => error', 'the refusal');
});

test('without "Remember" the password is removed, and a cancelled question fails the test', async () => {
  await click(app, control('remember'));
  await pressForm('Save & test');
  await question('SSH password');
  await answerPrompt(app, SSHD_PASSWORD);
  await question('Unknown host');
  await press(app, Key.ENTER);
  await statusUntil('(t) => t.startsWith("✔ Connected\\n")', 'the probe output');
  assert.equal(await app.exec('return app.settings.sshProfiles[0].hasPassword'), false);
  assert.equal(rig.settingsText().includes(SSHD_PASSWORD), false);

  await pressForm('Save & test');
  await question('SSH password');
  await (await modalButton(app, 'Cancel')).click();
  await statusUntil('(t, error) => error && t === "Cancelled by user"', '"Cancelled by user"');
});

test('a changed host key asks with a danger button that Enter does not press', async () => {
  await sshd.restartWithNewHostKey();
  await pressForm('Save & test');
  await question('SSH password');
  await answerPrompt(app, SSHD_PASSWORD);
  await question('HOST KEY CHANGED');
  await press(app, Key.ENTER);
  assert.equal(await topTitle(), 'HOST KEY CHANGED');
  await press(app, Key.ESCAPE);
  await statusUntil('(t, error) => error && t.endsWith("Unknown server key")', 'the refused key');
});

test('a changed key accepted during a test shows in the form at once', async () => {
  const shown = () => app.exec('return document.querySelector("#modal-root .conn-form .mono.muted")?.textContent ?? null');
  const before = await shown();
  await pressForm('Save & test');
  await question('SSH password');
  await answerPrompt(app, SSHD_PASSWORD);
  await question('HOST KEY CHANGED');
  await (await modalButton(app, 'Accept new key')).click();
  await statusUntil('(t) => t.startsWith("✔ Connected\\n")', 'the probe output');
  assert.equal(rig.readSettings().knownHosts[`127.0.0.1:${sshd.port}`], sshd.fingerprint());
  await app.until('return document.querySelector("#modal-root .conn-form .mono.muted")?.textContent === arguments[0]',
    'the new fingerprint in the form', 10000, sshd.fingerprint());
  assert.notEqual(before, await shown());
});

test('Delete asks first, then removes the profile and empties the form', async () => {
  await pressForm('Delete');
  await question('Delete connection');
  assert.equal(await app.exec(`const m = document.querySelectorAll('#modal-root pre.msg'); return m[m.length - 1].textContent`), 'Delete "127.0.0.1"?');
  await (await modalButton(app, 'Cancel')).click();
  assert.equal(profiles().length, 1);
  await pressForm('Delete');
  await question('Delete connection');
  await (await modalButton(app, 'Delete')).click();
  await app.until('return document.querySelector("#modal-root .conn-form").childElementCount === 0', 'the empty form');
  assert.deepEqual(await texts(app, '#modal-root .list-pane .it.sub'), ['None yet']);
  assert.equal(profiles().length, 0);
});

// Holds every call of `channel` in the page until the journey settles it; others go through.
const holdCalls = (channel) => app.exec(`
  const real = window.api.call;
  window.__held = [];
  window.__realCall = real;
  window.api.call = (ch, ...args) => (ch === arguments[0]
    ? new Promise((resolve, reject) => window.__held.push({ ch, args, resolve, reject }))
    : real(ch, ...args));`, channel);
// The held call `at` goes to the back end now; its answer counts in window.__passed.
const passHeld = (at) => app.exec(`const c = window.__held[arguments[0]];
  window.__realCall(c.ch, ...c.args).then(c.resolve, c.reject).finally(() => { window.__passed = (window.__passed ?? 0) + 1; });`, at);

test('two quick presses of Save on a new form make one profile; the second saves that same one', async () => {
  await (await app.session.findElements(By.css('#modal-root .list-pane .grp button')))[0].click();
  assert.equal(await heading(), 'New SSH host');
  await fill('host', '192.0.2.10');
  await fill('username', 'ops');
  await holdCalls('ssh:save');
  await pressForm('Save');
  await pressForm('Save');
  await app.until('return window.__held.length === 1', 'the first save');
  // The second press waits for the first answer.
  assert.equal(await app.exec('return window.__held.length'), 1);
  await passHeld(0);
  await app.until('return window.__held.length === 2', 'the second save');
  assert.equal(await app.exec('return typeof window.__held[1].args[0].id'), 'string', 'the second save names the profile made by the first');
  await passHeld(1);
  await app.until('return window.__passed === 2', 'both saves answered');
  // Its "Saved" toasts must not stand for a later save's.
  await app.exec('window.api.call = window.__realCall; window.__passed = 0; document.querySelector("#toast-root").replaceChildren();');
  assert.deepEqual(profiles().map((p) => p.host), ['192.0.2.10']);
});

test('a test result shows only in the form of its own profile', async () => {
  await holdCalls('ssh:test');
  await pressForm('Save & test');
  await statusUntil('(t) => t === "Connecting…"', 'the test to start');
  await (await app.session.findElements(By.css('#modal-root .list-pane .grp button')))[1].click();
  assert.equal(await heading(), 'New cluster');
  assert.equal(await statusBox(), null);
  await app.exec(`window.api.call = window.__realCall;
    window.__held[0].reject(new Error("Couldn't connect to 192.0.2.10:22: timed out"));`);
  assert.equal(await statusBox(), null, 'the other form shows nothing');
  await click(app, '#modal-root .list-pane .it:not(.sub)');
  assert.equal(await heading(), 'Edit SSH host');
  assert.equal(await statusBox(), null);
  await pressForm('Delete');
  await question('Delete connection');
  await (await modalButton(app, 'Delete')).click();
  await app.until('return app.settings.sshProfiles.length === 0', 'the profile deleted');
});

test('a pasted oc login fills the token form; "current" drops the token and the server', async () => {
  const adds = await app.session.findElements(By.css('#modal-root .list-pane .grp button'));
  await adds[1].click();
  assert.equal(await heading(), 'New cluster');
  await choose('authMode', 'token');
  await app.exec(`const el = document.querySelector(arguments[0]);
    el.value = 'oc login --token=sha256~journeytoken --server=https://api.c1.example:6443 --insecure-skip-tls-verify';
    el.dispatchEvent(new Event('input', { bubbles: true }));`, control('paste'));
  assert.deepEqual(await app.exec(`const v = (n) => document.querySelector('#modal-root [name="' + n + '"]');
    return [v('paste').value, v('paste').placeholder, v('server').value, v('token').value, v('insecure').checked, v('name').value]`),
  ['', '✔ server and token filled in — click Save & test', 'https://api.c1.example:6443', 'sha256~journeytoken', true, 'c1.example']);
  await pressForm('Save');
  await toastSeen('Saved');
  const saved = () => rig.readSettings().clusters.find((c) => c.name === 'c1.example');
  assert.equal(saved().server, 'https://api.c1.example:6443');
  assert.equal(rig.settingsText().includes('journeytoken'), false);
  assert.equal(await app.exec('return app.settings.clusters.find((c) => c.name === "c1.example").hasToken'), true);

  await choose('authMode', 'current');
  const hint = await app.exec(`const form = document.querySelector('#modal-root .conn-form .form');
    const hint = [...form.querySelectorAll('.hint.full')].find((e) => e.offsetParent);
    return [hint.textContent.startsWith('Uses whatever'), Math.round(hint.getBoundingClientRect().left - form.getBoundingClientRect().left)]`);
  assert.deepEqual(hint, [true, 162], 'the hint sits under the controls');
  await pressForm('Save');
  await app.until('return app.settings.clusters.find((c) => c.name === "c1.example").hasToken === false', 'the token removed');
  assert.equal('server' in saved(), false);
  assert.equal(rig.readSettings().clusters.filter((c) => c.name === 'c1.example').length, 1);
});

test('"Done" closes the dialog and draws the side bar again', async () => {
  assert.equal(await modalCount(app), 1);
  await (await modalButton(app, 'Done')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.ok((await texts(app, '#conn-list .side-item')).some((t) => t.includes('c1.example')));
});
