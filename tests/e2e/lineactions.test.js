// Journeys through the line actions in the real program: the line menu for a piece of one line and
// for a selection over two, "Exclude lines like this…", quick highlights, Ctrl+C and Ctrl+A, the
// details pane, exports to files (also failing ones) and to the clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Origin } from 'selenium-webdriver';
import { makeRig } from './support/rig.js';
import {
  MIXED, AT, startWithLog, stopWithRig, until as untilIn, untilToast as untilToastIn, clearToasts as clearToastsIn,
} from './support/logs.js';
import { answerNativeDialog, visibleWindows, waitFor } from './support/app.js';
import {
  Key, texts, click, press, contextMenuOn, menuItem,
} from './support/page.js';

const rig = makeRig();
let app;

before(async () => { app = await startWithLog(rig, 'mixed.log', MIXED); });

after(() => stopWithRig(app, rig));

const until = (...args) => untilIn(app, ...args);
const untilToast = (text) => untilToastIn(app, text);
const toastTexts = () => texts(app, '#toast-root .toast');
const clearToasts = () => clearToastsIn(app);
const clipboard = () => app.run('return await navigator.clipboard.readText()');
const menuLabels = () => texts(app, '#menu-root .mi .label');
const rowOf = (id) => app.exec(`return [...document.querySelectorAll('.lv-g')].findIndex((g) => g.style.display !== 'none' && g.querySelector('.ln').textContent === String(arguments[0] + 1))`, id);

// The viewport point of the boundary before character `col` in the row of line `id`.
function pointAt(id, col) {
  return app.exec(`const view = app.active.view;
    const g = [...document.querySelectorAll('.lv-g')].find((e) => e.style.display !== 'none' && e.querySelector('.ln').textContent === String(arguments[0] + 1));
    const row = g.getBoundingClientRect();
    const text = view.text.getBoundingClientRect();
    return { x: Math.round(text.left + 8 + arguments[1] * view.charW), y: Math.round(row.top + row.height / 2) };`, id, col);
}

// A real drag with the mouse from one character to another.
async function drag(from, to) {
  const a = await pointAt(...from);
  const b = await pointAt(...to);
  await app.session.actions()
    .move({ origin: Origin.VIEWPORT, x: a.x, y: a.y }).press()
    .move({ origin: Origin.VIEWPORT, x: a.x + 10, y: a.y, duration: 50 })
    .move({ origin: Origin.VIEWPORT, x: b.x, y: b.y, duration: 100 }).release()
    .perform();
}

// Drags the details pane's resize handle to a height in the viewport.
async function dragHandleTo(y) {
  const at = await app.exec('const r = document.querySelector("#details-resize").getBoundingClientRect(); return { x: Math.round(r.left + 200), y: Math.round(r.top + r.height / 2) }');
  await app.session.actions()
    .move({ origin: Origin.VIEWPORT, x: at.x, y: at.y }).press()
    .move({ origin: Origin.VIEWPORT, x: at.x, y, duration: 100 }).release()
    .perform();
}

const openMenuOn = async (id) => contextMenuOn(app, '.lv-r', await rowOf(id));
const pick = async (label) => (await menuItem(app, label)).click();

test('a piece of one line: copy, include, exclude, highlight and search for it, cut to 30 in the labels', async () => {
  const text = MIXED[AT.session];
  const piece = text.slice(0, 31);
  await drag([AT.session, 0], [AT.session, 31]);
  assert.equal(await app.exec('return app.active.view.getSelectedText()'), piece);
  await openMenuOn(AT.session);
  const short = `${piece.slice(0, 30)}…`;
  assert.deepEqual(await menuLabels(), [
    'Copy line', `Copy “${short}”`, 'Bookmark', 'Show details',
    `Include “${short}”`, `Exclude “${short}”`, `Highlight “${short}”`, `Search for “${short}”`,
  ]);
  await pick(`Include “${short}”`);
  assert.deepEqual(await app.exec('return app.active.filter.includes'), [{ pattern: piece, regex: false, caseSensitive: true, enabled: true }]);
  await until('return !app.active.store.rebuilding && app.active.store.view && app.active.store.viewLength() === 1', 'the include applied');
  await drag([AT.session, 0], [AT.session, 31]);
  await click(app, '#s-regex');
  await openMenuOn(AT.session);
  await pick(`Search for “${short}”`);
  assert.deepEqual(await app.exec('return [document.querySelector("#s-text").value, document.querySelector("#s-regex").classList.contains("on")]'), [piece, false]);
  await until('return document.querySelector("#s-count").textContent === "1 line"', 'the search');
  await app.exec('const f = document.querySelector("#s-text"); f.value = ""; f.dispatchEvent(new Event("input"))');
  await click(app, '#f-clear');
  await until('return app.active.store.filter === null', 'no filter');
});

test('a selection over two lines offers its character count and "Exclude lines like this…"', async () => {
  await drag([AT.fifth, 5], [AT.sixth, 10]);
  const chars = await app.exec('return app.active.view.getSelectedText()');
  assert.ok(chars.includes('\n'));
  await openMenuOn(AT.sixth);
  const labels = await menuLabels();
  assert.ok(labels.includes(`Copy selection (${chars.length} chars)`), labels.join(' | '));
  assert.ok(labels.includes('Copy 2 lines'));
  assert.ok(labels.includes('Exclude lines like this…'));
  assert.equal(await app.exec('return document.querySelector("#menu-root .mi.dis .label").textContent'), 'Select text in a line to filter / highlight by it');
  await clearToasts();
  await pick(`Copy selection (${chars.length} chars)`);
  await waitFor(async () => (await clipboard()) === chars, { what: 'the copied selection' });
  assert.deepEqual(await toastTexts(), [], 'menu copies show no toast');
});

test('"Exclude lines like this…" proposes a generalised pattern that hides the line', async () => {
  await app.exec('app.active.view.select(0)');
  await openMenuOn(AT.session);
  await pick('Exclude lines like this…');
  await until('return document.querySelector("#modal-root .modal-head")?.textContent === "Exclude lines like this"', 'the prompt');
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal input").value'), String.raw`Session \d+ closed after \d+ ms`);
  await click(app, '#modal-root .modal-foot button.primary');
  assert.deepEqual(await app.exec('return app.active.filter.excludes'), [{ pattern: String.raw`Session \d+ closed after \d+ ms`, regex: true, caseSensitive: true, enabled: true }]);
  await until('return !app.active.store.rebuilding && app.active.store.view && !app.active.store.isVisible(arguments[0])', 'the line hidden', AT.session);
  await click(app, '#f-clear');
});

test('the eighth quick highlight takes the first colour pair again', async () => {
  await drag([AT.triple, 32], [AT.triple, 40]);
  await openMenuOn(AT.triple);
  const piece = await app.exec('return app.active.view.getSelectedText()');
  await pick(`Highlight “${piece}”`);
  await untilToast('Highlight rule added (edit in 🖍 Highlight rules)');
  for (let k = 2; k <= 8; k++) await app.run('await app.addHighlight(arguments[0], false, true)', `piece ${k}`);
  await waitFor(() => rig.readSettings().highlightRules?.[0]?.name === '★ piece 8', { what: 'eight rules saved' });
  const rules = rig.readSettings().highlightRules;
  assert.equal(rules[7].pattern, piece);
  assert.deepEqual([rules[0].fg, rules[0].bg, rules[7].fg, rules[7].bg], ['#000000', '#ffd33d', '#000000', '#ffd33d']);
  assert.deepEqual([rules[6].fg, rules[6].bg], ['#000000', '#7ee787']);
});

test('Ctrl+C copies two selected lines with its toast; in the search field it is the field\'s own; Ctrl+A', async () => {
  await app.exec('app.active.root.focus(); app.active.view.select(arguments[0]); app.active.view.select(arguments[1], true)', AT.fifth, AT.sixth);
  await clearToasts();
  await press(app, Key.CONTROL, 'c');
  await untilToast('Copied 2 line(s)');
  assert.equal(await clipboard(), `${MIXED[AT.fifth]}\n${MIXED[AT.sixth]}`);
  await app.exec('const f = document.querySelector("#s-text"); f.value = "field text"; f.focus(); f.select()');
  await clearToasts();
  await press(app, Key.CONTROL, 'c');
  await waitFor(async () => (await clipboard()) === 'field text', { what: 'the field\'s text copied' });
  assert.deepEqual(await toastTexts(), []);
  await app.exec('const f = document.querySelector("#s-text"); f.value = ""; f.dispatchEvent(new Event("input")); app.active.root.focus()');
  await press(app, Key.CONTROL, 'a');
  await until('return document.querySelector("#st-main").textContent.includes(arguments[0])', 'all selected', `· ${MIXED.length} selected`);
  await press(app, Key.ESCAPE);
});

test('details: a JSON line with its prefix and message, a brace line as text, Copy, resize, Escape', async () => {
  await app.exec('app.active.root.focus(); app.active.view.select(arguments[0])', AT.json);
  await press(app, Key.ENTER);
  await until('return !document.querySelector("#details").hidden', 'the pane');
  assert.equal(await app.exec('return document.querySelector("#details-title").textContent'), `mixed.log · line ${AT.json + 1} · INFO`);
  const body = await app.exec(`const b = document.querySelector('#details-body');
    return { text: b.textContent, k: b.querySelectorAll('.k').length, s: b.querySelectorAll('.s').length, on: document.querySelector('#tb-details').classList.contains('on') }`);
  assert.ok(body.text.startsWith('2026-11-05T10:00:08.000Z \n{\n  "type": "liberty_message",'), body.text);
  assert.ok(body.text.endsWith('\n\nmessage:\nfirst line\nsecond line'), body.text);
  assert.ok(body.k >= 5 && body.s >= 4 && body.on);
  await app.exec('app.active.view.select(arguments[0])', AT.oops);
  await until('return document.querySelector("#details-body").textContent === arguments[0] && !document.querySelector("#details-body span")', 'the brace line as text', MIXED[AT.oops]);
  await clearToasts();
  await click(app, '#details-copy');
  await untilToast('Copied');
  assert.equal(await clipboard(), MIXED[AT.oops]);
  const paneHeight = () => app.exec('return parseFloat(getComputedStyle(document.querySelector("#details")).height)');
  const inner = await app.exec('return window.innerHeight');
  await dragHandleTo(inner - 2);
  assert.equal(await paneHeight(), 80);
  await dragHandleTo(1);
  assert.equal(await paneHeight(), inner - 200);
  await press(app, Key.ESCAPE);
  assert.equal(await app.exec('return document.querySelector("#details").hidden && !document.querySelector("#tb-details").classList.contains("on")'), true);
});

test('one Escape closes one thing: the line menu first, then the selection and the match', async () => {
  await app.exec('app.active.root.focus(); app.active.view.select(arguments[0]); app.active.view.currentMatch = { id: arguments[0], start: 0, end: 4 }', AT.error);
  await openMenuOn(AT.error);
  assert.ok((await menuLabels()).length > 0);
  await press(app, Key.ESCAPE);
  assert.deepEqual(await menuLabels(), []);
  const kept = () => app.exec('const v = app.active.view; return [v.sel && v.sel.focus, v.currentMatch && v.currentMatch.id]');
  assert.deepEqual(await kept(), [AT.error, AT.error], 'the menu took the Escape');
  await press(app, Key.ESCAPE);
  assert.deepEqual(await kept(), [null, null]);
});

test('Enter on a focused button presses it; on the view it opens the details', async () => {
  const wrapped = () => app.exec('return app.active.view.wrap');
  const before = await wrapped();
  await app.exec('app.active.view.select(arguments[0]); document.querySelector("#tb-wrap").focus()', AT.error);
  await press(app, Key.ENTER);
  await until('return app.active.view.wrap === arguments[0]', 'the wrap button pressed', !before);
  assert.equal(await app.exec('return document.querySelector("#details").hidden'), true, 'no details for a button\'s Enter');
  await click(app, '#tb-wrap');
  await until('return app.active.view.wrap === arguments[0]', 'wrapping back', before);
  await app.exec('app.active.root.focus()');
  await press(app, Key.ENTER);
  await until('return !document.querySelector("#details").hidden', 'the pane');
  await press(app, Key.ESCAPE);
  await until('return document.querySelector("#details").hidden', 'the pane closed');
});

test('a 6,000-character line shows 5,000 of them with a note; the details hold all', async () => {
  const row = await rowOf(AT.long);
  const shown = await app.exec('return document.querySelectorAll(".lv-r")[arguments[0]].textContent', row);
  // Compared as a flag: a failure would print both 5,000-character texts.
  assert.ok(shown === `${MIXED[AT.long].slice(0, 5000)} … (+1000 chars, see details)`, `the row shows ${shown.length} characters, ending ${shown.slice(-40)}`);
  await app.exec('app.active.view.select(arguments[0])', AT.long);
  await click(app, '#tb-details');
  await until('return document.querySelector("#details-body").textContent.length === 6000', 'the whole line');
  await click(app, '#details-close');
});

// GTK's save chooser proposes the default name: Home, a folder ending in "/" and Return save it there.
const saveInto = (dir) => answerNativeDialog('Save File', [{ key: 'Home' }, { type: `${dir}/` }, { key: 'Return' }]);

async function exportVia(label, dir) {
  await click(app, '#tb-export');
  await (await menuItem(app, label)).click();
  if (dir) await saveInto(dir);
  else await answerNativeDialog('Save File', [{ key: 'Escape' }]);
  await waitFor(() => visibleWindows('^Save File$').length === 0, { what: 'the chooser to close' });
}

test('exports: the visible lines of a filtered tab, all lines of "★ prod", a cancelled chooser', async () => {
  const out = join(rig.dir, 'out');
  mkdirSync(out);
  await app.exec('app.active.name = "my tab"; app.activateTab(app.active)');
  await app.exec('const f = document.querySelector("#f-text"); f.value = "INFO"; f.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))');
  await until('return !app.active.store.rebuilding && !!app.active.store.view', 'the filter');
  const visible = await app.exec('const s = app.active.store; return Array.from({ length: s.viewLength() }, (_, i) => s.line(s.viewId(i)).t)');
  await clearToasts();
  await exportVia(`Visible lines (${visible.length})`, out);
  const file = join(out, 'my_tab-filtered.log');
  await waitFor(() => existsSync(file), { what: 'the exported file' });
  assert.equal(readFileSync(file, 'utf8'), `${visible.join('\n')}\n`);
  await untilToast(`Saved ${visible.length} lines to ${file}`);
  await app.exec('app.active.name = "★ prod"');
  await exportVia(`All buffered lines (${MIXED.length})`, out);
  await waitFor(() => existsSync(join(out, '_prod.log')), { what: 'the second export' });
  assert.equal(readFileSync(join(out, '_prod.log'), 'utf8'), `${MIXED.join('\n')}\n`);
  await clearToasts();
  await exportVia(`Visible lines (${visible.length})`, null);
  assert.deepEqual(readdirSync(out).sort(), ['_prod.log', 'my_tab-filtered.log']);
  assert.deepEqual(await toastTexts(), []);
  await click(app, '#f-clear');
});

test('an export into a full file system shows the back end\'s error and leaves no file', async (t) => {
  const full = join(rig.dir, 'full');
  mkdirSync(full);
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k,nr_inodes=16', 'tmpfs', full], { stdio: 'ignore' });
  } catch {
    return t.skip('this machine cannot mount a small tmpfs');
  }
  try {
    writeFileSync(join(full, 'filler'), Buffer.alloc(64 * 1024));
  } catch {
    // full already
  }
  try {
    await clearToasts();
    await exportVia(`All buffered lines (${MIXED.length})`, full);
    await until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent.startsWith("Export failed: "))', 'the export error');
    assert.equal(readdirSync(full).some((name) => name.endsWith('.log') && readFileSync(join(full, name)).length > 0), false);
  } finally {
    execFileSync('umount', [full], { stdio: 'ignore' });
  }
  return undefined;
});

test('a merged tab that lost a source prefixes its labels; copy to the clipboard; 100,000 lines export', async (t) => {
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'true', label: 'one' }, { kind: 'command', host: 'local', command: 'true', label: 'two' }])");
  const tab = await app.exec('return app.tabs.indexOf(app.active)');
  await app.lines(tab, 0, ['from one']);
  await app.lines(tab, 1, ['from two']);
  await click(app, '#source-chips button[title="Remove source from tab"]', 1);
  await until('return app.active.store.size === 2', 'both lines');
  await clearToasts();
  await click(app, '#tb-export');
  await pick('Copy visible lines to clipboard');
  await untilToast('Copied 2 lines');
  assert.equal(await clipboard(), '[one] from one\n[two] from two\n');
  const many = Array.from({ length: 100000 }, (_, i) => `bulk line ${i}`);
  for (let at = 0; at < many.length; at += 20000) await app.lines(tab, 0, many.slice(at, at + 20000));
  await app.until('return app.active.store.size === 100002', 'the bulk lines', 60000);
  const out = join(rig.dir, 'bulk');
  mkdirSync(out);
  await exportVia('Visible lines (100,002)', out);
  const file = join(out, 'one.log');
  await waitFor(() => existsSync(file) && readFileSync(file, 'utf8').endsWith('[one] bulk line 99999\n'), { timeout: 60000, what: 'the large export' });
  assert.equal(readFileSync(file, 'utf8').split('\n').length, 100003);
});
