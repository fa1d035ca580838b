// Journeys through the settings and help dialogs in the real program: values replaced or clamped
// on save, keys the dialog does not show kept, a host key forgotten at once, a failed save that
// keeps the dialog open, and the list of shortcuts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { makeRig, startProgram } from './support/rig.js';
import { Key, press, modalCount, toasts } from './support/page.js';

const rig = makeRig();
let app;
const HOST_KEY = '127.0.0.1:2222';

before(async () => {
  rig.writeSettings({
    ui: { theme: 'light', sidebar: false, 'x-extra': 1, fileTail: 5000 },
    tools: { oc: '/opt/oc', extra: 'kept' },
    knownHosts: { [HOST_KEY]: 'SHA256:AAAAtestfingerprintAAAA' },
  });
  app = await startProgram(rig);
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'sleep 600', label: 'font' }])");
});

after(async () => {
  await app?.quit();
  rig.remove();
});

// The control of the settings form row labelled `label`.
const control = (label) => `[...document.querySelectorAll('#modal-root .form.settings > label')].find((l) => l.textContent === ${JSON.stringify(label)}).nextElementSibling`;
const setField = (label, value) => app.exec(`const e = ${control(label)}; e.value = arguments[0]; e.dispatchEvent(new Event('input', { bubbles: true }));`, value);
// The stored `ui` hides the side bar, so its buttons are pressed from the page.
const pressHidden = (css) => app.exec('document.querySelector(arguments[0]).click()', css);
const openSettings = async () => {
  await pressHidden('#btn-settings');
  await app.until('return document.querySelector("#modal-root .modal-head")?.textContent === "Settings"', 'the settings dialog');
};
// Pressed from the page: an error toast may lie over the dialog's foot.
const pressButton = (label) => app.exec(`const boxes = document.querySelectorAll('#modal-root .modal');
  [...boxes[boxes.length - 1].querySelectorAll('.modal-foot button')].find((b) => b.textContent === arguments[0]).click()`, label);
const save = () => pressButton('Save');
// The settings the program runs with: the dialog's values and the font the open tab uses.
const applied = () => app.exec('return [JSON.stringify([app.settings.ui, app.settings.tools]), app.tabs[0].root.style.getPropertyValue("--lv-font-size")]');
const closed = () => app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');

test('the dialog shows the stored values, the unknown initial lines as "Everything" and the data folder', async () => {
  await openSettings();
  assert.equal(await app.exec(`return ${control('Initial lines: files')}.selectedOptions[0].textContent`), 'Everything');
  assert.equal(await app.exec(`return ${control('Initial lines: Docker')}.selectedOptions[0].textContent`), 'Last 1,000');
  assert.equal(await app.exec(`return ${control('Settings folder')}.textContent`), rig.dataFolder);
  assert.equal(await app.exec(`return ${control('oc')}.value`), '/opt/oc');
  assert.equal(await app.exec(`return ${control('Font size (px)')}.value`), '12.5');
});

test('Save clamps font and buffer, keeps the keys it does not show, and applies the font at once', async () => {
  const before = await applied();
  await setField('Font size (px)', '40');
  await setField('Max lines per tab', '5000');
  await setField('oc', '  ');
  assert.deepEqual(await applied(), before, 'nothing is applied before Save');
  await save();
  await closed();
  let { ui, tools } = rig.readSettings();
  assert.deepEqual(ui, {
    theme: 'light', sidebar: false, 'x-extra': 1, fontSize: 30, maxLines: 10000, fileTail: -1, dockerTail: 1000, k8sTail: 1000,
    levelColors: true, group: true, json: false, restoreSession: true, contRe: '',
  });
  assert.deepEqual(tools, { oc: '', extra: 'kept', docker: '', kubectl: '' });
  await openSettings();
  await setField('Font size (px)', '2');
  await setField('Max lines per tab', '');
  await save();
  await closed();
  ({ ui } = rig.readSettings());
  assert.deepEqual([ui.fontSize, ui.maxLines], [8, 1000000]);
  assert.equal(await app.exec('return app.tabs[0].root.style.getPropertyValue("--lv-font-size")'), '8px');
});

test('an invalid continuation regex is reported and saved empty', async () => {
  await openSettings();
  await setField('Continuation regex', '(');
  await save();
  await closed();
  assert.ok((await toasts(app)).some((t) => t.error && t.text.startsWith('Invalid continuation regex: ')));
  assert.equal(rig.readSettings().ui.contRe, '');
});

test('Forget removes a trusted host key at once, even when the dialog is cancelled', async () => {
  await openSettings();
  assert.equal(await app.exec('return document.querySelector("#modal-root .host-key .mono").textContent'), HOST_KEY);
  await app.exec('document.querySelector("#modal-root .host-key button").click()');
  await app.until('return document.querySelector("#modal-root .host-keys").textContent === "none"', 'the key to go');
  await pressButton('Cancel');
  await closed();
  assert.equal(HOST_KEY in (rig.readSettings().knownHosts ?? {}), false);
});

test('a failed save is reported and the dialog stays open with the edits', async () => {
  rmSync(rig.settingsPath);
  mkdirSync(rig.settingsPath);
  try {
    const before = await applied();
    await openSettings();
    await setField('Font size (px)', '20');
    await save();
    await app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent.startsWith("Couldn\'t save"))', 'the failure toast');
    assert.equal(await modalCount(app), 1);
    assert.equal(await app.exec(`return ${control('Font size (px)')}.value`), '20');
    assert.deepEqual(await applied(), before, 'a failed save applies nothing');
    await pressButton('Cancel');
    await closed();
    assert.deepEqual(await applied(), before, 'a cancelled dialog applies nothing');
  } finally {
    rmSync(rig.settingsPath, { recursive: true, force: true });
  }
});

test('the help dialog lists the shortcuts in order with the note; Escape closes it', async () => {
  await pressHidden('#btn-help');
  await app.until('return document.querySelector("#modal-root .modal-head")?.textContent === "Keyboard shortcuts"', 'the help dialog');
  const rows = await app.exec('return [...document.querySelectorAll("#modal-root .keys .key")].map((k) => [[...k.querySelectorAll(".kbd")].map((c) => c.textContent), k.nextElementSibling.textContent])');
  assert.equal(rows.length, 20);
  assert.deepEqual(rows[0], [['Ctrl+T'], 'Open a source']);
  assert.deepEqual(rows[5], [['F3', 'Shift+F3'], 'Next / previous match']);
  assert.deepEqual(rows[12], [['Drag', 'Shift+click'], 'Select text (stays on the same lines while scrolling)']);
  assert.deepEqual(rows[19], [['Esc'], 'Close panels']);
  assert.match(await app.exec('return document.querySelector("#modal-root .keys-note").textContent'), /^Right-click a line for copy, bookmark, "show in full log", and filter/);
  await press(app, Key.ESCAPE);
  await closed();
});

test('the update controls show a found release, then a refused install with both buttons back', async () => {
  await app.exec(`
    const real = window.api.call;
    window.api.call = (ch, ...args) => {
      if (ch === 'update:check') return Promise.resolve({ current: '0.1.0', latest: '9.9.9', available: true, published: null, installed: false });
      if (ch === 'update:install') return Promise.reject(new Error('Velmora 9.9.9 is already the latest version'));
      return real(ch, ...args);
    };`);
  await openSettings();
  const about = '#modal-root .form.settings';
  await app.exec(`[...document.querySelectorAll('${about} button')].find((b) => b.textContent === 'Check for updates').click()`);
  await app.until(`return document.querySelector('${about} .update-status').textContent === 'Version 9.9.9 is available.'`, 'the found release');
  assert.equal(await app.exec(`return document.querySelector('${about} .update-status').className`), 'update-status new');
  await app.exec(`[...document.querySelectorAll('${about} button')].find((b) => b.textContent === 'Download and install…').click()`);
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 2', 'the question');
  const question = await app.exec('return [document.querySelector("#modal-root .modal-back:last-child .modal-head").textContent, document.querySelector("#modal-root .modal-back:last-child pre.msg").textContent]');
  assert.equal(question[0], 'Update to Velmora 9.9.9');
  assert.equal(question[1].split('\n\n').length, 3);
  await pressButton('Download and install');
  await app.until(`return document.querySelector('${about} .update-status').textContent === 'Could not update: Velmora 9.9.9 is already the latest version'`, 'the refusal');
  assert.deepEqual(await app.exec(`return [...document.querySelectorAll('${about} .row button')].filter((b) => b.textContent !== 'Forget').map((b) => b.disabled)`), [false, false]);
  await pressButton('Cancel');
  await closed();
});
