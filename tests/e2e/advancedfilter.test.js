// Journeys through the advanced filter in the real program: rows that mirror the tab's chips,
// pasted lines, the status line, the clamped context, and presets saved, replaced, updated,
// renamed and deleted, each stored at once and kept when the dialog is cancelled.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { click, modalButton, modalCount, answerPrompt, setValue } from './support/page.js';

const rig = makeRig();
let app;
const TIME = { from: 1000, to: 2000000000000 };

before(async () => {
  rig.writeSettings({ filterPresets: [{ name: 'Mine', levels: [5], includes: [], excludes: [] }, { name: 'Other', levels: null, includes: [{ pattern: 'o' }], excludes: [] }] });
  app = await startProgram(rig);
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'sleep 600', label: 'filtered' }])");
  await app.exec(`Object.assign(app.active.filter, {
    includes: [{ pattern: 'alpha', regex: false, caseSensitive: false, enabled: true }],
    excludes: [{ pattern: 'beta', regex: true, caseSensitive: true, enabled: false }],
    time: arguments[0],
  }); app.applyFilter(); app.renderFilterBar(app.active);`, TIME);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const top = '#modal-root .modal-back:last-child .modal';
const status = () => app.exec('const s = document.querySelector("#modal-root .flt-status"); return [s.textContent, s.classList.contains("bad")]');
const rowValues = () => app.exec(`return [...document.querySelectorAll('#modal-root .flt-table tbody tr')].filter((r) => r.querySelector('input[type=text]'))
  .map((r) => [r.className, r.querySelector('input[type=text]').value, r.querySelector('input[type=checkbox]').checked])`);
const setField = (css, value, event = 'input') => setValue(app, css, value, [event]);
const tool = (text) => app.exec(`[...document.querySelectorAll('#modal-root .flt-dialog button')].find((b) => b.textContent === arguments[0]).click()`, text);
const levelBoxes = (checked) => app.exec('for (const b of document.querySelectorAll("#modal-root .flt-levels input")) { b.checked = arguments[0]; b.dispatchEvent(new Event("change", { bubbles: true })); }', checked);
const openDialog = async () => {
  await click(app, '#f-adv');
  await app.until('return document.querySelector("#modal-root .modal-head")?.textContent === "Advanced filter"', 'the advanced filter');
};
const press = async (label) => (await modalButton(app, label)).click();
const waitModals = (n) => app.until('return document.querySelectorAll("#modal-root .modal").length === arguments[0]', `${n} dialogs`, 10000, n);
const topTitle = () => app.exec(`return document.querySelector('${top} .modal-head').textContent`);
const question = (text) => app.until(`return document.querySelector('${top} pre.msg')?.textContent === arguments[0]`, text, 10000, text);
const storedNames = () => (rig.readSettings().filterPresets ?? []).map((p) => p.name);
const toastShown = (text) => app.until('return [...document.querySelectorAll("#toast-root .toast")].some((t) => t.textContent === arguments[0])', text, 10000, text);

test('rows mirror the chips; pasted lines add a row each; the status line warns', async () => {
  await openDialog();
  assert.deepEqual(await rowValues(), [['inc', 'alpha', true], ['exc', 'beta', false]]);
  assert.deepEqual(await status(), ['1 include and 0 exclude filters on.', false]);
  await tool('Paste lines…');
  await waitModals(2);
  assert.equal(await topTitle(), 'Add several filters');
  await setField(`${top} textarea`, 'one\n\n  two  \n');
  await press('Add');
  await waitModals(1);
  assert.deepEqual((await rowValues()).map((r) => r[1]), ['alpha', 'beta', 'one', 'two']);
  assert.deepEqual(await status(), ['3 include and 0 exclude filters on.', false]);
  await levelBoxes(false);
  assert.deepEqual(await status(), ['No level is ticked, so nothing will be shown.', true]);
  await levelBoxes(true);
  await tool('Include');
  await app.exec('document.activeElement.value = "("; document.activeElement.dispatchEvent(new Event("input", { bubbles: true }))');
  await app.exec(`[...document.querySelectorAll('#modal-root .flt-table tbody tr')].at(-1).querySelector('button[title="Regular expression"]').click()`);
  assert.deepEqual(await status(), ['1 pattern is not a valid regular expression and will be ignored.', true]);
  assert.equal(await app.exec(`return [...document.querySelectorAll('#modal-root .flt-table tbody tr')].at(-1).querySelector('input[type=text]').classList.contains('bad')`), true);
});

test('Apply clamps the context and keeps the time range; Cancel leaves the tab as it was', async () => {
  await setField('#modal-root .flt-tools input[type=number]', '5000');
  await press('Apply');
  await waitModals(0);
  assert.equal(await app.exec('return document.querySelector("#f-context").value'), '1000');
  const filter = await app.exec('return app.active.filter');
  assert.equal(filter.context, 1000);
  assert.deepEqual(filter.time, TIME);
  assert.deepEqual(filter.includes.map((p) => p.pattern), ['alpha', 'one', 'two', '(']);
  await openDialog();
  await tool('Clear');
  assert.deepEqual(await rowValues(), []);
  await press('Cancel');
  await waitModals(0);
  assert.deepEqual(await app.exec('return app.active.filter'), filter);
});

test('presets: Save as over a clash, Update, Rename over another, Delete, each stored at once', async () => {
  await openDialog();
  await setField('#modal-root .flt-presets select', 'b0', 'change');
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root .flt-presets button").length'), 1);
  await tool('Save as…');
  await waitModals(2);
  assert.equal(await topTitle(), 'Save filter preset');
  assert.equal(await app.exec(`return document.querySelector('${top} input').value`), '');
  await answerPrompt(app, 'Mine');
  await question('A preset called “Mine” already exists. Replace it?');
  await press('Replace');
  await toastShown('Preset “Mine” saved');
  assert.deepEqual(storedNames(), ['Mine', 'Other']);
  assert.deepEqual(rig.readSettings().filterPresets[0].levels, [5]);
  assert.equal(await app.exec('return document.querySelector("#modal-root .flt-presets select option").textContent'), 'Preset: Mine');

  await tool('Update');
  await toastShown('Preset “Mine” updated');
  await tool('Rename…');
  await waitModals(2);
  assert.equal(await topTitle(), 'Rename preset');
  await answerPrompt(app, 'Other');
  await question('A preset called “Other” already exists. Replace it?');
  await press('Replace');
  await app.until('return JSON.stringify((app.settings.filterPresets ?? []).map((p) => p.name)) === \'["Other"]\'', 'the rename');
  assert.deepEqual(storedNames(), ['Other']);
  assert.deepEqual(rig.readSettings().filterPresets[0].levels, [5]);

  await tool('Delete');
  await question('Delete the preset “Other”?');
  await press('Delete');
  await app.until('return (app.settings.filterPresets ?? []).length === 0', 'the deletion');
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root .flt-presets button").length'), 1);
  assert.deepEqual(storedNames(), []);
});

test('presets saved in a cancelled dialog stay, and the filter bar lists them', async () => {
  const before = await app.exec('return app.active.filter');
  await tool('Save as…');
  await waitModals(2);
  await answerPrompt(app, 'Kept');
  await toastShown('Preset “Kept” saved');
  await press('Cancel');
  await waitModals(0);
  assert.deepEqual(storedNames(), ['Kept']);
  assert.deepEqual(await app.exec('return [...document.querySelectorAll("#f-presets optgroup[label=Saved] option")].map((o) => o.textContent)'), ['Kept']);
  assert.deepEqual(await app.exec('return app.active.filter'), before);
  assert.equal(await modalCount(app), 0);
});
