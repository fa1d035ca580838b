// Journeys through the highlight-rules editor in the real program: adding a rule and watching
// the preview, reordering, clearing a colour, applying to open tabs and to settings.json,
// importing well-formed and malformed files through the native chooser, and exporting.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeRig, startProgram } from './support/rig.js';
import { answerNativeDialog, waitFor } from './support/app.js';
import { defaultRules } from '../../src/model/presets.js';
import { click, typeText, modalButton, modalCount, toasts, setValue } from './support/page.js';

const rig = makeRig();
let app;
let full = null;

// A tiny tmpfs, filled up, for the failing export.
function mountFullFolder() {
  const dir = join(rig.dir, 'full');
  mkdirSync(dir);
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', dir], { stdio: 'ignore' });
  } catch {
    return null;
  }
  try {
    writeFileSync(join(dir, 'filler'), Buffer.alloc(128 * 1024));
  } catch {
    // full, as wanted
  }
  return dir;
}

const watchErrors = () => app.exec(`
  window.__pageErrors = [];
  window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push(String(e.reason && e.reason.message || e.reason)));`);

before(async () => {
  full = mountFullFolder();
  app = await startProgram(rig);
  await watchErrors();
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'sleep 600', label: 'sample' }])");
  await app.lines(0, 0, ['java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist']);
});

after(async () => {
  await app?.quit();
  if (full) {
    try {
      execFileSync('umount', [full], { stdio: 'ignore' });
    } catch {
      // already gone
    }
  }
  rig.remove();
});

const rows = '#modal-root .rules-table tbody tr';
const rowCount = () => app.exec('return document.querySelectorAll(arguments[0]).length', rows);
const names = () => app.exec('return [...document.querySelectorAll(arguments[0])].map((r) => r.querySelector("input.name").value)', rows);
const inFirstRow = (css) => `${rows}:first-child ${css}`;
const clickIn = (css) => app.exec('document.querySelector(arguments[0]).click()', css);
// The style of the preview's span around "ORA-00942" on the sample's second line, once drawn.
const previewSpan = (want) => app.until(`
  const line = document.querySelectorAll('#modal-root .rule-test .out > div')[1];
  const span = line && [...line.querySelectorAll('span[style]')].find((s) => s.textContent === 'ORA-00942');
  const style = span ? span.getAttribute('style') : null;
  return style !== null && (${want})(style) && style;`, 'the preview span');
// Synthetic drag events: WebDriver's own pointer actions never deliver dragover and drop.
const dragRow = (from, to) => app.exec(`
  const list = document.querySelectorAll(arguments[0]);
  const dt = new DataTransfer();
  const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  fire(list[arguments[1]], 'dragstart');
  fire(list[arguments[2]], 'dragover');
  fire(list[arguments[2]], 'drop');
  fire(list[arguments[1]], 'dragend');`, rows, from, to);
const setColor = (css, value) => setValue(app, css, value, ['input']);
const openEditor = async () => {
  await click(app, '#btn-rules');
  await app.until('return document.querySelector("#modal-root .modal-head")?.textContent === "Highlight rules"', 'the rules editor');
};
const button = (text) => app.exec(`[...document.querySelectorAll('#modal-root .tool-row button')].find((b) => b.textContent === arguments[0]).click()`, text);
const press = async (label) => (await modalButton(app, label)).click();
const closed = () => app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialogs to close');

test('a new rule colours the preview as it is typed; a broken expression is marked; ∅ clears a colour', async () => {
  await openEditor();
  assert.equal(await rowCount(), defaultRules().length);
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root .rule-test .out > div").length'), 7);
  assert.ok(await app.exec('return document.querySelectorAll("#modal-root .rule-test .out span[style]").length') > 0);
  await button('+ Add rule');
  assert.equal(await app.exec('return document.activeElement === document.querySelector(arguments[0])', inFirstRow('input.pattern')), true);
  await typeText(app, 'ORA-\\d+');
  await clickIn(inFirstRow('button[title="Regular expression"]'));
  await previewSpan('(s) => s.includes("background:#ffd33d")');
  await typeText(app, '(');
  assert.equal(await app.exec('return document.querySelector(arguments[0]).classList.contains("bad")', inFirstRow('input.pattern')), true);
  await setValue(app, inFirstRow('input.pattern'), 'ORA-\\d+', ['input']);
  assert.equal(await app.exec('return document.querySelector(arguments[0]).classList.contains("bad")', inFirstRow('input.pattern')), false);
  await clickIn(inFirstRow('td.color-bg button'));
  await previewSpan('(s) => s.includes("color:#000000") && !s.includes("background")');
});

test('rows move by dragging; a picked text colour recolours the preview', async () => {
  const before = await names();
  await dragRow(0, 2);
  assert.deepEqual(await names(), [before[1], before[2], before[0], ...before.slice(3)]);
  await dragRow(1, 1);
  assert.deepEqual(await names(), [before[1], before[2], before[0], ...before.slice(3)]);
  await dragRow(2, 0);
  assert.deepEqual(await names(), before);
  await setColor(inFirstRow('td.color-fg input'), '#ff4040');
  await previewSpan('(s) => s.includes("color:#ff4040")');
  await setValue(app, inFirstRow('input.name'), '<img src=x onerror="window.__pwned=1">', ['input']);
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root img").length'), 0);
});

test('Apply repaints open tabs and saves the rules; Cancel changes nothing; a reset offers the built-in rules', async () => {
  await press('Apply');
  await closed();
  await app.until('return [...document.querySelectorAll(".lv-r span[style]")].some((s) => s.textContent === "ORA-00942" && s.style.color === "rgb(255, 64, 64)")', 'the repainted row');
  const saved = rig.readSettings().highlightRules;
  assert.equal(saved[0].pattern, 'ORA-\\d+');
  assert.equal(saved[0].name, '<img src=x onerror="window.__pwned=1">');
  assert.equal(saved.length, defaultRules().length + 1);

  await openEditor();
  await clickIn(inFirstRow('button[title="Delete"]'));
  await press('Cancel');
  await closed();
  assert.equal(await app.exec('return app.rulesRaw[0].pattern'), 'ORA-\\d+');

  await openEditor();
  await button('Reset to presets');
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 2', 'the question');
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal-back:last-child .modal-head").textContent'), 'Reset rules');
  await press('OK');
  await app.until('return document.querySelectorAll(arguments[0]).length === arguments[1]', 'the built-in rules', 5000, rows, defaultRules().length);
  assert.equal((await names())[0], defaultRules()[0].name);
  await press('Cancel');
  await closed();
  assert.equal(await app.exec('return window.__pwned ?? null'), null);
});

test('a failed Apply keeps the saved rules on screen, also after Cancel; a quick highlight waits for its save', async () => {
  const red = 'return [...document.querySelectorAll(".lv-r span[style]")].some((s) => s.textContent === "ORA-00942" && s.style.color === "rgb(255, 64, 64)")';
  await app.until(red, 'the saved rule on screen');
  const saved = rig.settingsText();
  // A folder where settings.json should be: every save fails.
  rmSync(rig.settingsPath);
  mkdirSync(rig.settingsPath);
  try {
    await app.exec('document.querySelector("#toast-root").replaceChildren()');
    await openEditor();
    await clickIn(inFirstRow('button[title="Delete"]'));
    await press('Apply');
    await app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent.startsWith("Couldn\'t save"))', 'the save error');
    assert.equal(await modalCount(app), 1, 'the editor stays open');
    // The error toast lies over the dialog's buttons.
    await app.exec('document.querySelector("#toast-root").replaceChildren()');
    await press('Cancel');
    await closed();
    assert.equal(await app.exec('return app.rulesRaw[0].pattern'), 'ORA-\\d+');
    assert.equal(await app.exec(red), true, 'the tab still shows the saved rule');
    const count = await app.exec('return app.rulesRaw.length');
    await app.run('await app.addHighlight("table", false, true)');
    assert.equal(await app.exec('return app.rulesRaw.length'), count, 'no unsaved quick rule in use');
  } finally {
    rmSync(rig.settingsPath, { recursive: true, force: true });
    writeFileSync(rig.settingsPath, saved);
  }
  await app.run('await Promise.all([app.addHighlight("table", false, true), app.addHighlight("view", false, true)])');
  assert.deepEqual(await app.exec('return app.rulesRaw.slice(0, 2).map((r) => r.name)'), ['★ view', '★ table']);
  assert.deepEqual(rig.readSettings().highlightRules.slice(0, 3).map((r) => r.name), ['★ view', '★ table', (await app.exec('return app.rulesRaw[2].name'))]);
  assert.deepEqual(await app.exec('return app.rulesRaw.slice(0, 2).map((r) => r.bg)'), ['#7ee787', '#ffd33d'], 'the second quick rule takes the next colour');
  await app.run('await app.setRules(app.rulesRaw.slice(2))');
});

const importFile = async (path) => {
  await button('Import…');
  await answerNativeDialog('Open File', [{ key: 'ctrl+l' }, { type: path }, { key: 'Return' }], 15000);
};

const errorToastStarts = (start) => app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent.startsWith(arguments[0]))', `the toast "${start}"`, 10000, start);

test('imports: missing keys give empty fields; invalid JSON, a file that is no rules list and a list without a rule change nothing; left-out entries are counted', async () => {
  const partial = rig.log('partial.json', JSON.stringify([{ name: 'only a name' }, { pattern: 'x' }]));
  const malformed = rig.log('malformed.json', JSON.stringify([1, null, { pattern: 5, fg: 'red;position:fixed' }]));
  const object = rig.log('object.json', JSON.stringify({ highlightRules: [{ pattern: 'x' }] }));
  const mixed = rig.log('mixed.json', JSON.stringify([{ pattern: 'y', enabled: true, fg: 'red;position:fixed' }, 7, ['z']]));
  const broken = rig.log('broken.json', '[{"name": ');
  await openEditor();
  await importFile(partial);
  await app.until('return document.querySelectorAll(arguments[0]).length === 2', 'the imported rows', 10000, rows);
  assert.deepEqual(await app.exec(`return [...document.querySelectorAll(arguments[0])].map((r) => [r.querySelector('input.name').value, r.querySelector('input.pattern').value, r.querySelector('input[type=checkbox]').checked])`, rows),
    [['only a name', '', false], ['', 'x', false]]);
  await importFile(broken);
  await errorToastStarts('Import failed: ');
  assert.equal(await rowCount(), 2);
  await importFile(malformed);
  await errorToastStarts('Import refused: This file holds no highlight rule');
  assert.equal(await rowCount(), 2);
  await importFile(object);
  await errorToastStarts('Import refused: This file is not a rules file');
  assert.equal(await rowCount(), 2);
  await importFile(mixed);
  await app.until('return [...document.querySelectorAll("#toast-root .toast")].some((t) => t.textContent === arguments[0])', 'the count of left-out entries', 10000,
    'Imported 1 rule; 2 entries were not a rule and left out.');
  assert.equal(await rowCount(), 1);
  await press('Apply');
  await closed();
  assert.deepEqual(await app.exec('return window.__pageErrors'), []);
  assert.deepEqual(rig.readSettings().highlightRules.map(({ id, ...r }) => r),
    [{ name: '', pattern: 'y', regex: false, caseSensitive: false, scope: 'match', fg: '', bg: '', bold: false, italic: false, enabled: true }]);
});

test('after a restart with the imported rules the page starts', async () => {
  await app.quit();
  app = await startProgram(rig);
  assert.equal(await app.exec('return app.rulesRaw.length'), 1);
  assert.equal(await app.exec('return document.querySelector("#welcome").hidden === false || app.tabs.length > 0'), true);
});

test('Export writes the editor\'s list under the proposed name; a full disk is reported', async (t) => {
  await openEditor();
  await button('+ Add rule');
  await button('Export…');
  await answerNativeDialog('Save File', [{ key: 'Home' }, { type: `${rig.logs}/` }, { key: 'Return' }], 15000);
  const target = join(rig.logs, 'velmora-highlight-rules.json');
  const written = await waitFor(() => existsSync(target) && readFileSync(target, 'utf8'), { timeout: 10000, what: 'the exported file' });
  const editorList = await app.exec('return [...document.querySelectorAll(arguments[0])].map((r) => r.querySelector("input.name").value)', rows);
  assert.deepEqual(JSON.parse(written).map((r) => r.name), editorList);
  assert.match(written, /^\[\n {2}\{/);
  if (!full) {
    await press('Cancel');
    return t.skip('no tmpfs could be mounted here');
  }
  await button('Export…');
  await answerNativeDialog('Save File', [{ key: 'Home' }, { type: `${full}/` }, { key: 'Return' }], 15000);
  await app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent.startsWith("Export failed: "))', 'the failure toast', 10000);
  assert.equal(await modalCount(app), 1);
  await press('Cancel');
  assert.deepEqual((await toasts(app)).filter((x) => x.text.startsWith('Import failed')), []);
  return undefined;
});
