// Journeys through tabs and sources in the real program: the first start, opening and dropping
// files, unread-error badges, merged tabs, the tab menu, closing, the toolbar, the status bar and
// the keys. Lines come from the real source channels where this build has them, else they are
// sent through the host's event entry as the shell would send them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeRig, startProgram } from './support/rig.js';
import { SOURCE_COLORS } from '../../src/model/presets.js';
import { windowGeometry, waitFor, visibleWindows, answerNativeDialog } from './support/app.js';
import { dragFilesOnto } from './support/drag.js';
import {
  Key, texts, visible, click, press, chooseMenu, modalButton, modalCount, toasts, answerPrompt,
} from './support/page.js';

// The bound of a wait for a line appended to a followed file: the wait ends when the line shows;
// the bound only keeps a lost line from hanging the run. How soon lines show is measured in bench/.
const LINE_BOUND_MS = 60000;
const MIXED = readFileSync(new URL('./fixtures/mixed.log', import.meta.url), 'utf8').trimEnd().split('\n');
const rig = makeRig();
let app;
const files = {};

before(async () => {
  for (const name of ['a.log', 'b.log', 'c.log', 'd.log', 'e.log']) files[name] = rig.log(name, `2026-11-05 09:00:00 INFO ${name} begins\n`);
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
const tabNames = () => texts(app, '#tabs .tab .name');
const activeName = () => app.exec('return document.querySelector("#tabs .tab.active .name")?.textContent ?? null');
const closeAll = () => app.exec('for (const t of [...app.tabs]) document.querySelectorAll("#tabs .tab .x")[0].click(); return app.tabs.length');

test('a fresh start shows the welcome screen and creates the local cluster profile', async () => {
  assert.equal(await visible(app, '#welcome'), true);
  assert.equal(await visible(app, '#tabview'), false);
  await app.until('return document.querySelector("#conn-list .side-item")', 'the side bar');
  assert.deepEqual(await texts(app, '#favorites .side-empty'), ['Right-click a tab → Save to Favorites, or tick “Save to Favorites” when opening.']);
  assert.deepEqual(await texts(app, '#conn-list .side-item'), ['Local oc (current login)']);
  const { clusters } = rig.readSettings();
  assert.equal(clusters.length, 1);
  assert.equal(clusters[0].name, 'Local oc (current login)');
  assert.equal(clusters[0].authMode, 'current');
  assert.equal(clusters[0].cli, 'oc');
});

test('three opened files give three tabs named after them, the last active', async (t) => {
  await app.run('await app.openLocalFiles(arguments[0])', [files['a.log'], files['b.log'], files['c.log']]);
  assert.deepEqual(await tabNames(), ['a.log', 'b.log', 'c.log']);
  assert.equal(await activeName(), 'c.log');
  const spec = await app.exec('return app.active.specs[0]');
  assert.deepEqual({ ...spec, id: undefined }, { kind: 'file', host: 'local', path: files['c.log'], tailLines: 100000, follow: true, label: 'c.log', id: undefined });
  await app.until('return document.querySelectorAll("#tabs .tab .dot.streaming").length === 3', 'every tab streaming');
  await app.until('return document.querySelector("#st-right").textContent === "1/1 source live"', 'the live count');
  rig.append(files['c.log'], '2026-11-05 09:00:01 INFO appended later\n');
  await app.until('return [...document.querySelectorAll(".lv-r")].some((r) => r.textContent.includes("appended later"))', 'the appended line', LINE_BOUND_MS);
  return undefined;
});

// GTK's own chooser: Ctrl+L takes a typed path, Escape cancels.
const answerChooser = (keys) => answerNativeDialog('Open Files', keys, 10000);

test('Ctrl+O opens the chosen file; a cancelled chooser changes nothing', async (t) => {
  const before = await app.exec('return app.tabs.length');
  await app.exec('document.activeElement?.blur()');
  await press(app, Key.CONTROL, 'o');
  await waitFor(() => visibleWindows('^Open Files$').length > 0, { timeout: 10000, what: 'the file chooser' });
  await answerChooser([{ key: 'ctrl+l' }, { type: files['a.log'] }, { key: 'Return' }]);
  await app.until('return app.tabs.length === arguments[0] + 1', 'the chosen file\'s tab', 10000, before);
  assert.equal(await activeName(), 'a.log');
  await press(app, Key.CONTROL, 'o');
  await answerChooser([{ key: 'Escape' }]);
  await waitFor(() => visibleWindows('^Open Files$').length === 0, { what: 'the chooser to close' });
  assert.equal(await app.exec('return app.tabs.length'), before + 1);
  await app.exec('app.tabs.at(-1) === app.active && document.querySelectorAll("#tabs .tab .x")[app.tabs.length - 1].click()');
  return undefined;
});

test('"Everything" as the files\' initial lines opens a dropped 150,000-line file whole', async () => {
  const path = rig.log('whole.log', `${Array.from({ length: 150000 }, (_, i) => `line ${i}`).join('\n')}\n`);
  const setTail = (tail) => app.run('await app.saveSettings({ ui: { ...app.settings.ui, fileTail: arguments[0] } })', tail);
  await setTail(-1);
  try {
    // What a drop does; Ctrl+O hands the chosen paths to the same call.
    await app.run('await app.openLocalFiles([arguments[0]])', path);
    assert.equal(await app.exec('return app.active.specs[0].tailLines'), -1);
    await app.until('return app.active.store.size === 150000', 'all 150,000 lines', 60000);
  } finally {
    await setTail(null);
  }
  await app.exec('document.querySelector("#tabs .tab.active .x").click()');
});

test('ERROR entries in an inactive tab raise its badge until it is activated', async () => {
  rig.append(files['a.log'], '2026-11-05 10:00:00 ERROR boom\n');
  await app.until('return document.querySelector("#tabs .tab .badge")?.textContent === "1"', 'the badge on a.log', LINE_BOUND_MS);
  assert.equal(await app.exec('return document.querySelectorAll("#tabs .tab")[0].querySelector(".badge") !== null'), true);
  await click(app, '#tabs .tab', 0);
  assert.equal(await activeName(), 'a.log');
  assert.equal(await app.exec('return document.querySelectorAll("#tabs .badge").length'), 0);
  await app.until('return [...document.querySelectorAll(".lv-r.lv-e")].some((r) => r.textContent.includes("boom"))', 'the error row');
  const many = Array.from({ length: 150 }, (_, i) => `2026-11-05 10:00:01 ERROR failure ${i}`);
  await app.lines(1, 0, many);
  await app.until('return document.querySelectorAll("#tabs .tab")[1].querySelector(".badge")?.textContent === "99+"', 'the capped badge');
});

test('a batch for a source no tab owns changes nothing', async () => {
  const before = await app.exec('return app.tabs.map((t) => t.store.size)');
  await app.dispatch('src:lines', { id: 'src-nobody', lines: ['x'], marks: [0] });
  await app.dispatch('src:status', { id: 'src-nobody', state: 'error', message: 'no' });
  assert.deepEqual(await app.exec('return app.tabs.map((t) => t.store.size)'), before);
});

test('outside text stays text: a script line and a tab name with markup', async () => {
  await app.lines(0, 0, ['<script>window.__pwned=1</script>', '<img src=x onerror="window.__pwned=2">']);
  await app.until('return [...document.querySelectorAll(".lv-r")].some((r) => r.textContent === "<script>window.__pwned=1</script>")', 'the literal line');
  assert.equal(await app.exec('return document.querySelectorAll(".lv-r script, .lv-r img").length'), 0);
  await app.exec('document.querySelector("#tabs .tab.active").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }))');
  await answerPrompt(app, '<b>x</b>');
  assert.equal(await activeName(), '<b>x</b>');
  assert.equal(await app.exec('return document.querySelectorAll("#tabs b").length'), 0);
  assert.equal(await app.exec('return window.__pwned ?? null'), null);
});

test('files dragged onto the window open; the overlay shows while dragging', async () => {
  await app.dispatch('host:drag', { type: 'enter', paths: [] });
  await app.dispatch('host:drag', { type: 'over', paths: [] });
  assert.equal(await visible(app, '#drop-overlay'), true);
  await app.dispatch('host:drag', { type: 'leave', paths: [] });
  assert.equal(await visible(app, '#drop-overlay'), false);
  await app.dispatch('host:drag', { type: 'over', paths: [] });
  await app.dispatch('host:drag', { type: 'drop', paths: [files['d.log']] });
  assert.equal(await visible(app, '#drop-overlay'), false);
  assert.equal(await activeName(), 'd.log');
});

test('a real drag of a file onto the window opens it', async () => {
  const source = await dragFilesOnto(windowGeometry(app.pid), [files['e.log']]);
  try {
    await app.until('return document.querySelector("#tabs .tab.active .name")?.textContent === "e.log"', 'the dropped file\'s tab');
  } finally {
    source.stop();
  }
});

test('stopping and restarting a source from its chip; five fast pairs end streaming', async (t) => {
  await app.exec('app.activateTab(app.tabs[1])');
  const id = await app.exec('return app.active.specs[0].id');
  await app.until('return document.querySelector("#source-chips .dot.streaming")', 'a streaming source');
  await click(app, '#source-chips .chip-src button[title="Stop"]');
  assert.deepEqual(await texts(app, '#source-chips .chip-src .msg'), ['Stopped']);
  assert.equal(await app.exec('return document.querySelector("#source-chips .chip-src .dot").className'), 'dot stopped');
  // A state of the stopped run that was already on its way is not shown.
  await app.dispatch('src:status', { id, state: 'streaming', message: '' });
  assert.equal(await app.exec('return document.querySelector("#source-chips .chip-src .dot").className'), 'dot stopped');
  await click(app, '#source-chips .chip-src button[title="Restart"]');
  await app.until('return document.querySelector("#source-chips .dot.streaming")', 'streaming again');
  for (let i = 0; i < 5; i++) {
    await app.exec('document.querySelector("#source-chips .chip-src button[title=Stop]").click(); document.querySelector("#source-chips .chip-src button[title=Restart]").click()');
  }
  await app.until('return document.querySelector("#source-chips .dot.streaming")', 'streaming after five restarts', 10000);
  rig.append(files['b.log'], '2026-11-05 11:00:00 INFO after the restarts\n');
  await app.until('return [...document.querySelectorAll(".lv-r")].some((r) => r.textContent.includes("after the restarts"))', 'a line of the last run', LINE_BOUND_MS);
  return undefined;
});

test('sources that end or fail show it on the chip and the tab', async (t) => {
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: \"sh -c 'echo one'\", label: 'one' }])");
  await app.until('return [...document.querySelectorAll(".lv-r")].some((r) => r.textContent === "one")', 'the command output');
  await app.until('return document.querySelector("#source-chips .dot.ended") && document.querySelector("#tabs .tab.active .dot.ended")', 'ended');
  await app.run("await app.openSpecs([{ kind: 'nope', label: 'bad' }])");
  await app.until('return document.querySelector("#source-chips .dot.error")', 'the error state');
  assert.ok((await toasts(app)).some((x) => x.error && x.text.startsWith('bad: ')));
  return undefined;
});

test('a merged tab keeps the slots and colours of its sources when one is removed', async () => {
  await closeAll();
  assert.equal(await visible(app, '#welcome'), true);
  await app.run("await app.openSpecs(arguments[0].map((path) => ({ kind: 'file', host: 'local', path, label: path.split('/').pop() })))",
    [files['a.log'], files['b.log'], files['c.log']]);
  assert.deepEqual(await tabNames(), ['a.log +2']);
  assert.equal(await app.exec('return document.querySelectorAll("#source-chips .chip-src .swatch").length'), 3);
  assert.equal(await app.exec('return document.querySelectorAll("#source-chips button[title=\'Remove source from tab\']").length'), 3);
  assert.equal(await app.exec('return app.active.view.showSource'), true);
  await app.lines(0, 1, ['2026-11-05 12:00:00 INFO from b']);
  await click(app, '#source-chips button[title="Remove source from tab"]', 1);
  assert.deepEqual(await tabNames(), ['a.log +1']);
  assert.deepEqual(await texts(app, '#source-chips .chip-src .label'), ['a.log', 'c.log']);
  await app.lines(0, 2, ['2026-11-05 12:00:01 INFO from c']);
  const stripes = await app.until(`
    const rows = [...document.querySelectorAll('.lv-r')];
    const gutters = [...document.querySelectorAll('.lv-g')];
    const colour = (text) => { const i = rows.findIndex((r) => r.textContent.includes(text)); return i < 0 ? null : getComputedStyle(gutters[i].querySelector('.src')).backgroundColor; };
    const b = colour('from b'); const c = colour('from c');
    return b && c && { b, c };`, 'both rows');
  assert.deepEqual(stripes, { b: rgb('#3fb950'), c: rgb(SOURCE_COLORS[2]) });
  assert.equal(await app.exec('return app.active.specs[1].removed'), true);
  assert.equal(await app.exec('return app.srcIndex.has(app.active.specs[1].id)'), false);
});

test('the tab menu renames, duplicates, restarts and closes the others', async () => {
  await chooseMenu(app, '#tabs .tab', 0, 'Rename…');
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal-head").textContent'), 'Rename tab');
  await answerPrompt(app, 'prod');
  assert.deepEqual(await tabNames(), ['prod']);
  await chooseMenu(app, '#tabs .tab', 0, 'Rename…');
  await answerPrompt(app, '');
  assert.deepEqual(await tabNames(), ['a.log +1']);
  await app.exec("app.active.filter.includes.push({ pattern: 'timeout', regex: false, caseSensitive: false }); app.active.search.text = 'boom';");
  await chooseMenu(app, '#tabs .tab', 0, 'Duplicate');
  const copy = await app.exec(`const [a, b] = app.tabs; return {
    active: app.active === b, sameObject: a.filter === b.filter, equal: JSON.stringify(a.filter) === JSON.stringify(b.filter),
    search: b.search.text, labels: b.specs.map((s) => s.label), newIds: b.specs.every((s) => !a.specs.some((o) => o.id === s.id)) };`);
  assert.deepEqual(copy, { active: true, sameObject: false, equal: true, search: '', labels: ['a.log', 'c.log'], newIds: true });
  await chooseMenu(app, '#tabs .tab', 1, 'Restart all sources');
  assert.ok((await app.exec('return Object.values(app.active.status).map((s) => s.state)')).every((s) => ['connecting', 'streaming', 'error'].includes(s)));
  await app.until('return Object.values(app.active.status).every((s) => s.state === "streaming")', 'streaming after the restart');
  await chooseMenu(app, '#tabs .tab', 1, 'Close others');
  assert.equal(await app.exec('return app.tabs.length'), 1);
});

test('closing picks the right neighbour, then the previous tab, then the welcome screen; keys cycle', async () => {
  await closeAll();
  await app.run('await app.openLocalFiles(arguments[0])', [files['a.log'], files['b.log'], files['c.log'], files['d.log']]);
  await click(app, '#tabs .tab', 1);
  await press(app, Key.CONTROL, 'w');
  assert.deepEqual(await tabNames(), ['a.log', 'c.log', 'd.log']);
  assert.equal(await activeName(), 'c.log');
  await press(app, Key.CONTROL, Key.TAB);
  assert.equal(await activeName(), 'd.log');
  await press(app, Key.CONTROL, Key.TAB);
  assert.equal(await activeName(), 'a.log');
  await press(app, Key.CONTROL, Key.SHIFT, Key.TAB);
  assert.equal(await activeName(), 'd.log');
  await press(app, Key.CONTROL, 'w');
  assert.equal(await activeName(), 'c.log');
  // A middle press closes a tab that is not active and leaves the active one.
  await app.session.actions().move({ origin: (await app.session.findElements({ css: '#tabs .tab' }))[0] }).press(1).release(1).perform();
  assert.deepEqual(await tabNames(), ['c.log']);
  assert.equal(await activeName(), 'c.log');
  await click(app, '#tabs .tab .x');
  assert.equal(await visible(app, '#welcome'), true);
  assert.equal(await app.exec('return app.srcIndex.size'), 0);
});

test('toolbar switches, Clear and the status bar on a mixed log', async () => {
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'true', label: 'mixed' }])");
  await app.lines(await app.exec('return app.tabs.indexOf(app.active)'), 0, MIXED);
  const counts = () => app.exec('return [...app.active.store.levelCounts]');
  await app.until('return document.querySelector("#st-main").textContent.startsWith(arguments[0])', 'the status bar', 10000, `${MIXED.length} lines`);
  const grouped = await counts();
  assert.equal(await app.exec('return document.querySelector("#st-main").textContent'),
    `${MIXED.length} lines · ${grouped[5]} errors · ${grouped[4]} warnings`);
  await app.exec('app.active.bookmarks.toggle(app.active.store.firstId)');
  await click(app, '#tb-group');
  await app.until('return !app.active.store.group && !app.active.store.rebuilding', 'the lines built again without grouping');
  const flat = await counts();
  assert.equal(flat[5], grouped[5]);
  assert.equal(flat[0] - grouped[0], 6, 'the stack trace\'s six continuation lines are entries of their own');
  assert.equal(await app.exec('return app.active.bookmarks.size'), 0);
  await click(app, '#tb-json');
  await app.until('return [...document.querySelectorAll(".lv-r")].some((r) => r.textContent.startsWith("[pod/web-1]") && !r.textContent.includes("{"))', 'a one-line JSON rendering');
  await app.exec('app.active.root.focus()');
  await press(app, Key.ALT, 'z');
  assert.equal(await app.exec('return app.active.root.classList.contains("wrap")'), true);
  const column = await app.exec('return app.active.view.showSource');
  await click(app, '#tb-src');
  assert.equal(await app.exec('return app.active.view.showSource'), !column);
  assert.equal(await app.exec('return document.querySelector("#tb-src").classList.contains("on")'), !column);
  await app.exec('app.active.view.select(app.active.store.firstId); app.active.view.select(app.active.store.firstId + 1, true)');
  assert.ok((await app.exec('return document.querySelector("#st-main").textContent')).startsWith(`${MIXED.length} lines · 2 selected · `));
  await app.exec('app.active.root.focus()');
  await press(app, Key.HOME);
  assert.equal(await app.exec('return app.active.view.follow || document.querySelector("#tb-follow").classList.contains("on")'), false);
  await press(app, Key.END);
  assert.equal(await app.exec('return app.active.view.follow && document.querySelector("#tb-follow").classList.contains("on")'), true);
  await press(app, Key.CONTROL, 'k');
  assert.equal(await app.exec('return document.querySelector("#st-main").textContent'), '0 lines · 0 errors · 0 warnings');
  await app.lines(await app.exec('return app.tabs.indexOf(app.active)'), 0, ['2026-11-05 13:00:00 INFO after clear']);
  await app.until('return document.querySelector("#st-main").textContent.startsWith("1 lines")', 'a line after Clear');
});

test('a small buffer limit reports the dropped lines, also after Clear', async () => {
  await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, maxLines: 100 } })); app.applyUi();');
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'true', label: 'many' }])");
  await app.lines(await app.exec('return app.tabs.length - 1'), 0, Array.from({ length: 1101 }, (_, i) => `line ${i}`));
  await app.until('return document.querySelector("#st-main").textContent.includes("oldest lines dropped")', 'the dropped count');
  const size = await app.exec('return app.active.store.size');
  assert.equal(size, 95);
  assert.equal(await app.exec('return document.querySelector("#st-main").textContent'),
    '95 lines · 0 errors · 0 warnings · 1,006 oldest lines dropped (buffer limit 100)');
  await press(app, Key.CONTROL, 'k');
  assert.equal(await app.exec('return document.querySelector("#st-main").textContent'),
    '0 lines · 0 errors · 0 warnings · 1,006 oldest lines dropped (buffer limit 100)');
  await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, maxLines: 0 } })); app.applyUi();');
});

test('two interleaving sources with traces past a 10,000-line limit keep a filtered view equal to a fresh rebuild', async () => {
  await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, maxLines: 10000 } })); app.applyUi();');
  await app.exec(`window.journeyErrors = [];
    const error = console.error;
    console.error = (...args) => { window.journeyErrors.push(String(args[0])); error(...args); };
    window.addEventListener('error', (e) => window.journeyErrors.push(e.message));
    window.addEventListener('unhandledrejection', (e) => window.journeyErrors.push(String(e.reason)));`);
  // One source writes 40,000 single lines in bursts; the other long stack traces in between, so
  // its entries reach back past several trims of the first one's lines. The traces go on until
  // the first source is done, so some of them are still buffered however the two are scheduled.
  const done = join(rig.dir, 'fast-done');
  const fast = `for i in $(seq 1 40); do seq 1 1000 | sed "s/^/INFO fast $i-/"; sleep 0.1; done; touch '${done}'`;
  const traces = `i=0; until [ -e '${done}' ]; do i=$((i+1)); echo "ERROR trace $i hit"; for j in $(seq 1 8); do seq 1 10 | sed "s/^/\\tat x.y$j./; s/$/(Z.java)/"; sleep 0.03; done; done; echo "ERROR trace end hit"`;
  await app.run('await app.openSpecs([{ kind: "command", host: "local", command: arguments[0], label: "fast" }, { kind: "command", host: "local", command: arguments[1], label: "traces" }])', fast, traces);
  await app.until('return app.active.specs.length === 2 && app.active.store.size > 0', 'the merged tab');
  await click(app, '#f-text');
  await app.exec('const t = document.querySelector("#f-text"); t.value = "hit"; t.dispatchEvent(new Event("input"))');
  await press(app, Key.ENTER);
  await app.exec('const c = document.querySelector("#f-context"); c.value = "1"; c.dispatchEvent(new Event("change"))');
  await app.until('return app.active.filter.includes.length === 1 && app.active.filter.context === 1 && !app.active.store.rebuilding', 'the filter');
  await app.until('return app.active.specs.every((s) => app.active.status[s.id]?.state === "ended")', 'both commands ended', 60000);
  const result = await app.run(`const s = app.active.store;
    const ids = () => Array.from({ length: s.viewLength() }, (_, i) => s.viewId(i));
    const kept = ids();
    await s.setFilter(s.filter);
    return { trimmed: s.trimmed ?? 0, kept: kept.length, equal: JSON.stringify(kept) === JSON.stringify(ids()), errors: window.journeyErrors }`);
  assert.ok(result.trimmed > 20000, `trimmed ${result.trimmed}`);
  assert.ok(result.kept > 0);
  assert.deepEqual(result.errors, []);
  assert.equal(result.equal, true, 'the view kept by the appends is the view a rebuild gives');
  await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, maxLines: 0 } })); app.applyUi();');
});

test('shortcuts do nothing while a dialog is open; the font keys come back to 12.5', async () => {
  const tabs = await app.exec('return app.tabs.length');
  await app.exec('document.querySelector("#tabs .tab.active").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }))');
  await waitFor(async () => (await modalCount(app)) === 1, { what: 'the rename prompt' });
  await press(app, Key.CONTROL, 'w');
  await press(app, Key.CONTROL, 't');
  assert.equal(await app.exec('return app.tabs.length'), tabs);
  assert.equal(await modalCount(app), 1);
  await (await modalButton(app, 'Cancel')).click();
  await app.exec('document.activeElement.blur()');
  await press(app, Key.CONTROL, '=');
  await app.until('return app.settings.ui.fontSize === 13.5', 'a larger font');
  await press(app, Key.CONTROL, '0');
  await app.until('return app.settings.ui.fontSize === 12.5', 'the default font');
  assert.equal(rig.readSettings().ui.fontSize, 12.5);
});

test('an appended line in a followed file shows', async (t) => {
  await app.run('await app.openLocalFiles(arguments[0])', [files['e.log']]);
  await app.until('return document.querySelector("#source-chips .dot.streaming")', 'streaming');
  rig.append(files['e.log'], '2026-11-05 14:00:00 WARN late line\n');
  await app.until('return [...document.querySelectorAll(".lv-r")].some((r) => r.textContent.includes("late line"))', 'the appended line', LINE_BOUND_MS);
  return undefined;
});
