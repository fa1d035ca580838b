// Journeys through the open-source dialog in the real program: the local file panel (quoted
// paths, the native chooser, merged and separate layouts), the command panel, switching panels
// and adding a source to an open tab.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { answerNativeDialog } from './support/app.js';
import {
  Key, texts, click, press, typeText, modalButton, modalCount, setValue,
} from './support/page.js';

const rig = makeRig();
let app;
const files = {};

before(async () => {
  for (const name of ['a b.log', 'one.log', 'two.log']) files[name] = rig.log(name, `2026-11-05 09:00:00 INFO ${name} begins\n`);
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const tabNames = () => texts(app, '#tabs .tab .name');
const activeName = () => app.exec('return document.querySelector("#tabs .tab.active .name")?.textContent ?? null');
const modalTitle = () => app.exec('return document.querySelector("#modal-root .modal:last-of-type .modal-head")?.textContent ?? null');
const filesArea = '#modal-root .src-panel textarea';
const setField = (css, value) => setValue(app, css, value);
const openButton = async () => (await modalButton(app, 'Open')).click();
const chooseKind = (text) => app.exec(`[...document.querySelectorAll('#modal-root .seg button')].find((b) => b.textContent === arguments[0]).click()`, text);
const closeAll = () => app.exec('for (const t of [...app.tabs]) document.querySelectorAll("#tabs .tab .x")[0].click(); return app.tabs.length');

test('a quoted local path opens unquoted; only blank lines are "Nothing selected" and the dialog stays', async () => {
  await click(app, '#sidebar [data-open="localfile"]');
  assert.equal(await modalTitle(), 'Open log source');
  assert.deepEqual(await texts(app, '#modal-root .seg button.on'), ['Local file']);
  await click(app, filesArea);
  await typeText(app, ' \n');
  await openButton();
  await app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent === "Nothing selected")', 'the toast');
  assert.equal(await modalCount(app), 1);
  await setField(filesArea, `"${files['a b.log']}"\n\n`);
  await openButton();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.equal(await activeName(), 'a b.log');
  assert.equal(await app.exec('return app.active.specs[0].path'), files['a b.log']);
  await app.until('return document.querySelector("#source-chips .dot.streaming")', 'the file streaming');
});

test('Browse… appends the chosen path; merge gives one named tab, separate one tab per source', async () => {
  await closeAll();
  await click(app, '#sidebar [data-open="localfile"]');
  await setField(filesArea, `${files['one.log']}\n`);
  await app.exec('[...document.querySelectorAll("#modal-root button")].find((b) => b.textContent === "Browse…").click()');
  await answerNativeDialog('Open Files', [{ key: 'ctrl+l' }, { type: files['two.log'] }, { key: 'Return' }], 15000);
  await app.until(`return document.querySelector(arguments[0]).value === arguments[1]`, 'the appended path', 10000,
    filesArea, `${files['one.log']}\n${files['two.log']}`);
  await setField('#modal-root .open-as input[type="text"]', 'X');
  await openButton();
  await app.until('return app.tabs.length === 1', 'one tab');
  assert.deepEqual(await tabNames(), ['X']);
  assert.equal(await app.exec('return app.active.specs.length'), 2);

  await click(app, '#sidebar [data-open="localfile"]');
  await setField(filesArea, `${files['one.log']}\r\n${files['two.log']}`);
  await setField('#modal-root .open-as select', 'separate');
  await openButton();
  await app.until('return app.tabs.length === 3', 'two more tabs');
  assert.deepEqual(await tabNames(), ['X', 'one.log', 'two.log']);
  assert.equal(await activeName(), 'two.log');

  await click(app, '#sidebar [data-open="localfile"]');
  await setField(filesArea, files['one.log']);
  await press(app, Key.ESCAPE);
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.equal(await app.exec('return app.tabs.length'), 3);
});

test('the command panel runs through the shell until the command ends; an empty one is refused', async (t) => {
  await click(app, '#sidebar [data-open="localfile"]');
  await chooseKind('Command');
  assert.deepEqual(await texts(app, '#modal-root .seg button.on'), ['Command']);
  await openButton();
  await app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent === "Enter a command")', 'the toast');
  assert.equal(await modalCount(app), 1);
  const command = 'printf "x\\ny\\n"';
  await setField('#modal-root .src-panel textarea', command);
  await openButton();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.equal(await activeName(), command);
  assert.deepEqual(await app.exec('const s = app.active.specs[0]; return [s.kind, s.host, s.command]'), ['command', 'local', command]);
  await app.until('return document.querySelector("#source-chips .dot.ended")', 'the command to end');
  await app.until('const rows = [...document.querySelectorAll(".lv-r")].map((r) => r.textContent); return rows.includes("x") && rows.includes("y")', 'its two lines');
  return undefined;
});

test('switching the panel and back discards what was typed', async () => {
  await click(app, '#sidebar [data-open="localfile"]');
  await setField(filesArea, '/tmp/typed.log');
  await chooseKind('Docker');
  assert.equal(await app.exec('return document.querySelector("#modal-root .src-panel .pick-table") !== null'), true);
  await chooseKind('Local file');
  assert.equal(await app.exec('return document.querySelector(arguments[0]).value', filesArea), '');
  await (await modalButton(app, 'Cancel')).click();
  assert.equal(await modalCount(app), 0);
});

test('the add-source button adds the chosen source to the same tab', async () => {
  await app.exec('app.activateTab(app.tabs.find((t) => t.name === "X"))');
  const before = await app.exec('return [app.tabs.length, app.active.specs.length]');
  await click(app, '#tb-addsrc');
  assert.equal(await modalTitle(), 'Add source to tab');
  const labels = await texts(app, '#modal-root .open-as > label');
  assert.ok(!labels.includes('Tab name') && !labels.includes('Layout'), labels.join());
  assert.deepEqual(await texts(app, '#modal-root .open-as h4'), ['Add to current tab']);
  await setField(filesArea, files['a b.log']);
  await openButton();
  await app.until('return app.active.specs.length === arguments[0]', 'the added source', 10000, before[1] + 1);
  assert.equal(await app.exec('return app.tabs.length'), before[0]);
  assert.equal(await app.exec('return document.querySelectorAll("#source-chips .chip-src").length'), before[1] + 1);
});
