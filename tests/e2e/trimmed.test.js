// Journeys through tabs whose buffer dropped its oldest lines, and through what the page says
// about them: the lines on screen and the selection across a trim and across the Group and JSON
// rebuilds, the export while a rebuild runs, going to a dropped line, the status bar in step with
// the view, the live count after a source is removed, and a search that finds nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import {
  stopWithRig, until as untilIn, untilToast as untilToastIn, clearToasts as clearToastsIn,
} from './support/logs.js';
import {
  Key, texts, click, press, typeText, answerPrompt, toasts,
} from './support/page.js';

const rig = makeRig();
let app;

before(async () => {
  app = await startProgram(rig);
  await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, maxLines: 2000 } })); app.applyUi();');
});

after(() => stopWithRig(app, rig));

const until = (...args) => untilIn(app, ...args);
const untilToast = (text) => untilToastIn(app, text);
const clearToasts = () => clearToastsIn(app);
const clipboard = () => app.run('return await navigator.clipboard.readText()');
const frames = () => app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
const lineText = (i) => `L${i}.`;

// A tab of one source whose lines the test sends; answers its index.
async function openTab(label) {
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'true', label: arguments[0] }])", label);
  return app.exec('return app.tabs.length - 1');
}

async function sendLines(tab, from, count) {
  const lines = Array.from({ length: count }, (_, k) => lineText(from + k));
  for (let at = 0; at < lines.length; at += 20000) await app.lines(tab, 0, lines.slice(at, at + 20000));
}

// The line number in the gutter's top row, as drawn.
const topLineNumber = () => app.exec(`const v = app.active.view;
  const g = v.gutter.getBoundingClientRect();
  const el = document.elementFromPoint(g.right - 4, g.top + v.lineH / 2);
  return el?.closest('.lv-g')?.querySelector('.ln')?.textContent ?? null;`);

// Waits until the status bar has not been written for longer than its throttle's interval, so
// no write is pending.
async function quietStatusBar() {
  await app.exec(`window.statusWritten = performance.now();
    new MutationObserver(() => { window.statusWritten = performance.now(); })
      .observe(document.querySelector('#statusbar'), { childList: true, subtree: true, characterData: true });`);
  await until('return performance.now() - window.statusWritten > 400', 'a quiet status bar');
}

async function searchAndGo(text) {
  await app.exec('const f = document.querySelector("#s-text"); f.value = ""; f.focus()');
  await typeText(app, text);
  await until('return app.active.search.text === arguments[0]', `the search for ${text}`, text);
  await typeText(app, Key.ENTER);
  await until('const m = app.active.view.currentMatch; return !!m && app.active.store.text(m.id) === arguments[0]', 'the match', text);
}

test('after a trim a view that does not follow keeps the same lines on screen', async () => {
  const tab = await openTab('trim');
  await sendLines(tab, 0, 2900);
  await until('return app.active.store.size === 2900', 'the first lines');
  await app.exec('app.active.view.scrollTo(2000); app.active.view.select(2005)');
  await frames();
  assert.equal(await topLineNumber(), '2001');
  await sendLines(tab, 2900, 200);
  await until('return app.active.store.trimmed > 0', 'the trim');
  await frames();
  assert.equal(await app.exec('return app.active.view.follow'), false);
  assert.equal(await topLineNumber(), '2001');
  assert.equal(await app.exec('return document.querySelector(".lv-r.sel")?.textContent'), lineText(2005));
});

test('going to a line the buffer dropped says so', async () => {
  const first = await app.exec('return app.active.store.firstId');
  assert.ok(first > 4, `the buffer starts at id ${first}`);
  await clearToasts();
  await app.exec('app.active.root.focus()');
  await press(app, Key.CONTROL, 'g');
  await answerPrompt(app, '5');
  await untilToast('Line 5 was dropped from the buffer (its limit) — jumping to the oldest line');
  assert.equal(await app.exec('return app.active.store.text(app.active.view.sel.focus)'), lineText(first));
});

test('Group and JSON in a trimmed tab keep the selection and the current match on the lines chosen', async () => {
  const tab = await app.exec('return app.tabs.indexOf(app.active)');
  let next = 3100;
  for (const toggle of ['#tb-group', '#tb-json']) {
    // Trimmed again since the last rebuild numbered the lines from 0.
    await sendLines(tab, next, 1200);
    next += 1200;
    await until('return app.active.store.firstId > 0 && !app.active.store.rebuilding', `the trim before ${toggle}`);
    const chosen = await app.exec('const s = app.active.store; return s.text(s.viewId(1000))');
    await searchAndGo(chosen);
    await click(app, toggle);
    await until('return app.active.store.firstId === 0 && !app.active.store.rebuilding', `the rebuild of ${toggle}`);
    await frames();
    const after = await app.exec(`const { store, view } = app.active;
      return { sel: store.text(view.sel.anchor), focus: store.text(view.sel.focus), match: store.text(view.currentMatch.id),
               row: document.querySelector('.lv-r.sel')?.textContent };`);
    assert.deepEqual(after, { sel: chosen, focus: chosen, match: chosen, row: chosen }, toggle);
    await app.exec('app.active.root.focus()');
    await press(app, Key.CONTROL, 'c');
    await until('return true', 'the copy');
    assert.equal(await clipboard(), chosen, `Ctrl+C after ${toggle}`);
    await click(app, toggle);
    await until('return !app.active.store.rebuilding', `${toggle} back`);
  }
});

test('the status bar shows the count of the lines the view shows in the same frame', async () => {
  const tab = await app.exec('return app.tabs.indexOf(app.active)');
  await press(app, Key.END);
  // The status bar may write once per interval: the check starts after a quiet one.
  await quietStatusBar();
  const id = await app.exec('return app.tabs[arguments[0]].specs[0].id', tab);
  const seen = await app.run(`
    window.__velmoraDispatch__('src:lines', { id: arguments[0], lines: ['the newest line'], marks: [0] });
    for (let i = 0; i < 600; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      if ([...document.querySelectorAll('.lv-r')].some((r) => r.textContent === 'the newest line')) {
        return { status: document.querySelector('#st-main').textContent, size: app.active.store.size };
      }
    }
    return null;`, id);
  assert.ok(seen, 'the new line was drawn');
  assert.ok(seen.status.startsWith(`${seen.size.toLocaleString('en-US')} lines`), seen.status);
});

test('an export while the Group rebuild runs says it is busy, never offers a part', async () => {
  await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, maxLines: 0 } })); app.applyUi();');
  const tab = await openTab('big');
  await sendLines(tab, 0, 300000);
  await app.until('return app.active.store.size === 300000', 'the big tab', 60000);
  const during = await app.exec(`document.querySelector('#tb-export').click();
    const copy = [...document.querySelectorAll('#menu-root .mi')].find((m) => m.textContent === 'Copy visible lines to clipboard');
    document.querySelector('#tb-group').click();
    const rebuilding = app.active.store.rebuilding;
    copy.click();
    document.querySelector('#tb-export').click();
    return { rebuilding, labels: [...document.querySelectorAll('#menu-root .mi .label')].map((l) => l.textContent) };`);
  assert.equal(during.rebuilding, true, 'the rebuild takes more than one slice');
  assert.deepEqual(during.labels, ['Busy: the lines are being rebuilt. Export again when the status bar shows no progress.']);
  await untilToast('Busy: the lines are being rebuilt. Export again when the status bar shows no progress.');
  await press(app, Key.ESCAPE);
  await app.until('return !app.active.store.rebuilding', 'the rebuild', 60000);
  await click(app, '#tb-export');
  assert.deepEqual(await texts(app, '#menu-root .mi .label'), [
    'Visible lines (300,000)', 'Selected lines (0)', 'All buffered lines (300,000)', 'Copy visible lines to clipboard',
  ]);
  await press(app, Key.ESCAPE);
  await app.exec('document.querySelector("#tabs .tab.active .x").click()');
});

test('after a source is removed the live count names the sources left', async () => {
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'echo up; exec sleep 600', label: 'one' }, { kind: 'command', host: 'local', command: 'echo up; exec sleep 600', label: 'two' }])");
  await app.until('return document.querySelector("#st-right").textContent === "2/2 sources live" && app.active.store.size === 2', 'both live', 20000);
  await quietStatusBar();
  await click(app, '#source-chips .chip-src button[title="Remove source from tab"]');
  await until('return document.querySelector("#st-right").textContent === "1/1 source live"', 'the count after the removal');
});

test('with JSON on, a search that finds nothing says only that', async () => {
  const tab = await openTab('json');
  await app.lines(tab, 0, ['{"message":"first","level":"info"}', '{"message":"second","level":"warn"}', 'plain third']);
  await click(app, '#tb-json');
  await until('return app.active.store.json && !app.active.store.rebuilding && app.active.store.size === 3', 'JSON on');
  // From the second line on, the walk passes the end before it has seen every line.
  await app.exec('app.active.view.select(app.active.store.viewId(1))');
  await clearToasts();
  await app.exec('const f = document.querySelector("#s-text"); f.value = ""; f.focus()');
  await typeText(app, 'nowhere-to-be-found');
  await until('return app.active.search.text === "nowhere-to-be-found"', 'the search');
  await typeText(app, Key.ENTER);
  await untilToast('No matches');
  assert.deepEqual((await toasts(app)).map((t) => t.text), ['No matches']);
});
