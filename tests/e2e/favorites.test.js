// Favorites, the side bar's buttons and settings saves that race or fail, in the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';
import { Key, texts, click, press, chooseMenu, answerPrompt, toasts, contextMenuOn, menuItem } from './support/page.js';

const rig = makeRig();
let app;
let a;
let b;

before(async () => {
  a = rig.log('a.log', 'first\n');
  b = rig.log('b.log', 'second\n');
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const favorites = () => rig.readSettings().favorites ?? [];
const spec = (path) => ({ kind: 'file', host: 'local', path, tailLines: 100, follow: true, label: path.split('/').pop() });
const hasToast = async (text, error = false) => (await toasts(app)).some((t) => t.text === text && t.error === error);

test('a tab saved to favorites shows in the side bar without its time range', async () => {
  await app.run('await app.openLocalFiles(arguments[0])', [a]);
  await app.exec('app.active.filter.time = { last: 15, from: 1, to: null }');
  await chooseMenu(app, '#tabs .tab', 0, 'Save to Favorites');
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal-head").textContent'), 'Save to Favorites');
  assert.equal(await app.exec('return document.querySelector("#modal-root input").value'), 'a.log');
  await answerPrompt(app, 'my app');
  await waitFor(() => hasToast('Saved to Favorites'), { what: 'the saved toast' });
  assert.deepEqual(await texts(app, '#favorites .side-item > div:first-child'), ['my app']);
  assert.deepEqual(await texts(app, '#favorites .side-item .sub'), [`file ${a} on local`]);
  const [fav] = favorites();
  assert.equal(fav.name, 'my app');
  assert.equal(fav.filter.time, null);
  assert.equal(fav.specs[0].id, undefined);
  assert.equal('search' in fav, false);
});

test('a favorite opens as a new tab whose sources run under new ids', async () => {
  await click(app, '#favorites .side-item');
  const ids = await app.exec('return app.tabs.map((t) => t.specs[0].id)');
  assert.equal(ids.length, 2);
  assert.notEqual(ids[0], ids[1]);
  assert.equal(await app.exec('return app.active === app.tabs[1] && app.active.name'), 'my app');
});

test('the favorite menu renames, updates from the current tab and deletes', async () => {
  await chooseMenu(app, '#favorites .side-item', 0, 'Rename…');
  await answerPrompt(app, 'renamed');
  await waitFor(() => favorites()[0]?.name === 'renamed', { what: 'the renamed favorite' });
  await app.exec('app.active.store.json = true; app.active.name = "other"');
  await chooseMenu(app, '#favorites .side-item', 0, 'Update from current tab');
  await waitFor(() => hasToast('Favorite updated'), { what: 'the update toast' });
  assert.equal(favorites()[0].json, true);
  assert.equal(favorites()[0].name, 'renamed');
  await chooseMenu(app, '#favorites .side-item', 0, 'Delete');
  await waitFor(() => favorites().length === 0, { what: 'the deleted favorite' });
  // The file is written before the page has the answer: wait for the list to show it too.
  await app.until('return !document.querySelector("#favorites .side-item")', 'the favorite gone from the list');
  await app.exec('for (const t of [...app.tabs]) document.querySelector("#tabs .tab .x").click()');
  await contextMenuOn(app, '#favorites .side-item, #favorites .side-empty', 0);
  assert.equal(await app.exec('return document.querySelectorAll("#menu-root .mi").length'), 0, 'no menu on the hint');
});

test('"Update from current tab" is disabled without an active tab', async () => {
  await app.run('await app.saveSettings({ favorites: [{ name: "keep", specs: [], filter: null, json: false, group: true, wrap: false }] })');
  await contextMenuOn(app, '#favorites .side-item', 0);
  assert.equal(await (await menuItem(app, 'Update from current tab')).getAttribute('class'), 'mi dis');
  await press(app, Key.ESCAPE);
  await app.run('await app.saveSettings({ favorites: [] })');
});

test('of two identical favorites, the second is the one renamed', async () => {
  const twin = { name: 'twin', specs: [], filter: null, json: false, group: true, wrap: false };
  await app.run('await app.saveSettings({ favorites: [arguments[0], arguments[0]] })', twin);
  await chooseMenu(app, '#favorites .side-item', 1, 'Rename…');
  await answerPrompt(app, 'second');
  await waitFor(() => favorites()[1]?.name === 'second', { what: 'the renamed favorite' });
  assert.deepEqual(favorites().map((f) => f.name), ['twin', 'second']);
  await app.run('await app.saveSettings({ favorites: [] })');
});

test('two favorites asked for in a row are both saved', async () => {
  const opening = app.exec('app.__opened = app.openSpecs(arguments[0], "separate", "", true)', [spec(a), spec(b)]);
  await opening;
  await answerPrompt(app, 'one');
  await answerPrompt(app, 'two');
  await waitFor(() => favorites().length === 2, { what: 'both favorites' });
  assert.deepEqual(favorites().map((f) => f.name), ['one', 'two']);
  assert.equal(await app.exec('return app.tabs.length'), 2);
});

test('fast font keys and a theme switch all land', async () => {
  await app.exec('document.activeElement?.blur()');
  await press(app, Key.CONTROL, '=');
  await press(app, Key.CONTROL, '=');
  await press(app, Key.CONTROL, '=');
  await click(app, '#btn-theme');
  await waitFor(() => {
    const { ui } = rig.readSettings();
    return ui?.fontSize === 15.5 && ui?.theme === 'light';
  }, { what: 'font size and theme in settings.json' });
  await app.until('return document.body.className === "light"', 'the light theme');
  assert.equal(await app.exec('return app.active.view.lineH'), Math.round(15.5 * 1.5));
});

test('the first side-bar switch hides the side bar', async () => {
  assert.equal(rig.readSettings().ui.sidebar, undefined);
  await click(app, '#btn-sidebar');
  await app.until('return document.body.classList.contains("no-sidebar")', 'the hidden side bar');
  assert.equal(rig.readSettings().ui.sidebar, false);
  await click(app, '#btn-sidebar');
  await app.until('return !document.body.classList.contains("no-sidebar")', 'the side bar back');
});

test('a save that fails shows the back end\'s error and no success', async () => {
  const saved = rig.settingsText();
  await app.exec('document.querySelector("#toast-root").replaceChildren()');
  rmSync(rig.settingsPath);
  mkdirSync(rig.settingsPath);
  try {
    await chooseMenu(app, '#tabs .tab', 0, 'Save to Favorites');
    await answerPrompt(app, 'doomed');
    await waitFor(async () => (await toasts(app)).some((t) => t.error && t.text.startsWith("Couldn't save")), { what: 'the error toast' });
    assert.equal(await hasToast('Saved to Favorites'), false);
    // What the program runs with is what was stored before the failed save.
    assert.deepEqual(await app.exec('return app.settings.favorites'), JSON.parse(saved).favorites);
    assert.deepEqual(await texts(app, '#favorites .side-item > div:first-child'), ['one', 'two']);
  } finally {
    rmSync(rig.settingsPath, { recursive: true, force: true });
    writeFileSync(rig.settingsPath, saved);
  }
});
