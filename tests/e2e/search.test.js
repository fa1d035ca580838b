// Journeys through search and navigation in the real program: the count, moves between matches
// within and across lines, a bad expression, search to filter and to highlight, errors,
// bookmarks, go to line, show in full log, and the hit scan over a million lines.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig } from './support/rig.js';
import {
  MIXED, AT, startWithLog, stopWithRig, until as untilIn, untilToast as untilToastIn, clearToasts as clearToastsIn,
} from './support/logs.js';
import {
  Key, texts, click, press, typeText, chooseMenu, answerPrompt,
} from './support/page.js';

const rig = makeRig();
let app;

before(async () => { app = await startWithLog(rig, 'mixed.log', MIXED); });

after(() => stopWithRig(app, rig));

const until = (...args) => untilIn(app, ...args);
const count = () => app.exec('return document.querySelector("#s-count").textContent');
const current = () => app.exec('const m = app.active.view.currentMatch; return m && [m.id, m.start, m.end]');
const selected = () => app.exec('const s = app.active.view.sel; return s && s.focus');
const untilToast = (text) => untilToastIn(app, text);
const clearToasts = () => clearToastsIn(app);
const focusView = () => app.exec('app.active.root.focus()');

// Typed keys reach the tab after the input's pause, which on a busy machine may fall between
// two keys: the search is done once the tab holds the whole text.
async function search(text) {
  await app.exec('const f = document.querySelector("#s-text"); f.value = ""; f.focus()');
  await typeText(app, text);
  await until('return app.active.search.text === arguments[0]', `the search for ${text}`, text);
}

test('the count follows typing; Enter and F3 move through the matches of a line, then on, wrapping', async () => {
  await search('timeout');
  await until('return document.querySelector("#s-count").textContent === "2 lines"', 'the count');
  await typeText(app, Key.ENTER);
  assert.equal(await count(), '1 of 2 lines');
  assert.equal(await selected(), AT.error + 3);
  const triple = MIXED[AT.triple];
  const starts = [...triple.matchAll(/timeout/gi)].map((m) => m.index);
  await clearToasts();
  for (const start of starts) {
    await press(app, Key.F3);
    assert.deepEqual(await current(), [AT.triple, start, start + 7]);
  }
  assert.equal(await count(), '2 of 2 lines');
  assert.equal(await app.exec('return document.querySelector(".lv-r.cur mark.cur")?.textContent'), 'timeout');
  await press(app, Key.F3);
  await untilToast('Search wrapped to top');
  assert.equal((await current())[0], AT.error + 3);
  await press(app, Key.SHIFT, Key.F3);
  await untilToast('Search wrapped to bottom');
  assert.deepEqual(await current(), [AT.triple, starts[2], starts[2] + 7]);
  await press(app, Key.SHIFT, Key.F3);
  assert.deepEqual(await current(), [AT.triple, starts[1], starts[1] + 7]);
});

test('a bad expression marks the field and F3 goes back to it; → Filter and → Highlight; Escape empties', async () => {
  await click(app, '#s-regex');
  await search('(');
  await until('return document.querySelector("#s-text").classList.contains("bad") && document.querySelector("#s-count").textContent === ""', 'the bad mark');
  await focusView();
  await press(app, Key.F3);
  assert.equal(await app.exec('return document.activeElement?.id'), 's-text');
  await click(app, '#s-regex');
  await search('waiting');
  await until('return document.querySelector("#s-count").textContent === "1 line"', 'one line');
  await click(app, '#s-tofilter');
  assert.deepEqual(await texts(app, '#filter-chips .fchip.inc .p'), ['waiting']);
  await until('return !app.active.store.rebuilding && app.active.store.view && app.active.store.viewLength() === 1', 'the include applied');
  await click(app, '#s-highlight');
  await untilToast('Highlight rule added (edit in 🖍 Highlight rules)');
  await click(app, '#f-clear');
  await app.exec('document.querySelector("#s-text").focus()');
  await typeText(app, Key.ESCAPE);
  assert.equal(await app.exec('return document.querySelector("#s-text").value'), '');
  await until('return document.querySelector("#s-count").textContent === ""', 'no search');
  // Without the search's own marks on top, the rule's colours show.
  await until('return [...document.querySelectorAll(".lv-r span[style]")].some((s) => s.textContent === "waiting" && s.style.background.includes("255, 211, 61"))', 'the highlighted piece');
});

test('errors and bookmarks: next and previous, "No more", no bookmarks', async () => {
  await focusView();
  await press(app, Key.ESCAPE);
  await clearToasts();
  await press(app, Key.CONTROL, 'e');
  assert.equal(await selected(), AT.error);
  await click(app, '#nav-next-err');
  assert.equal(await selected(), AT.error2);
  await focusView();
  await press(app, Key.CONTROL, 'e');
  await untilToast('No more');
  assert.equal(await selected(), AT.error2);
  await press(app, Key.CONTROL, Key.SHIFT, 'e');
  assert.equal(await selected(), AT.error);
  await click(app, '#nav-prev-err');
  assert.equal(await selected(), AT.error);
  await focusView();
  await press(app, Key.ESCAPE);
  await press(app, Key.CONTROL, Key.SHIFT, 'e');
  assert.equal(await selected(), AT.error2, 'from the end the last error entry');
  await clearToasts();
  await press(app, Key.F2);
  await untilToast('No bookmarks — Ctrl+B or click the gutter to add one');
  for (const id of [AT.yesterday, AT.json]) {
    await app.exec('app.active.view.select(arguments[0])', id);
    await press(app, Key.CONTROL, 'b');
  }
  assert.deepEqual(await app.exec('return [...app.active.bookmarks].sort((a, b) => a - b)'), [AT.yesterday, AT.json]);
  await press(app, Key.SHIFT, Key.F2);
  assert.equal(await selected(), AT.yesterday);
  await click(app, '#nav-next-bm');
  assert.equal(await selected(), AT.json);
});

test('go to line: a hidden line jumps to the nearest shown one; 0 and text do nothing; back to the full log', async () => {
  await app.exec('const f = document.querySelector("#f-text"); f.value = "INFO"; f.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))');
  await until('return !app.active.store.rebuilding && !!app.active.store.view', 'the INFO filter');
  await focusView();
  await press(app, Key.CONTROL, 'g');
  await until('return document.querySelector("#modal-root .modal-head")?.textContent === "Go to line"', 'the prompt');
  assert.deepEqual(await texts(app, '#modal-root pre.msg'), [`Line number (1 – ${MIXED.length})`]);
  await clearToasts();
  await answerPrompt(app, String(AT.error + 1));
  await untilToast('Line is hidden by the filter — jumping to nearest');
  assert.equal(await selected(), AT.error + 4);
  for (const answer of ['0', 'abc']) {
    await press(app, Key.CONTROL, 'g');
    await answerPrompt(app, answer);
    assert.equal(await selected(), AT.error + 4);
  }
  const row = await app.exec('return [...document.querySelectorAll(".lv-r")].findIndex((r) => r.textContent === arguments[0])', MIXED[AT.sixth]);
  await chooseMenu(app, '.lv-r', row, 'Show in full log (clear filter)');
  await until('return app.active.store.filter === null && document.querySelectorAll("#filter-chips .fchip").length === 0', 'the full log');
  assert.equal(await selected(), AT.sixth);
});

test('lines that reach a tab in the background are in its hits when it is back; another tab\'s rescan does not cut its scan short', async () => {
  const path = rig.log('background.log', 'match one\nnothing\nmatch two\n');
  await app.run('await app.openLocalFiles([arguments[0]])', path);
  await until('return app.active.store.size === 3', 'background.log');
  await search('match');
  await until('return document.querySelector("#s-count").textContent === "2 lines"', 'two hits');
  const at = await app.exec('return app.tabs.indexOf(app.active)');
  await app.exec('app.activateTab(app.tabs[0])');
  rig.append(path, 'match three\nmatch four\nnothing\nmatch five\n');
  await until('return app.tabs[arguments[0]].store.size === 7', 'the lines that came in the background', at);
  await app.exec('app.activateTab(app.tabs[arguments[0]])', at);
  await until('return app.active.hits.length === 5', 'the five hits');
  assert.equal(await count(), '5 lines');

  const lines = Array.from({ length: 400000 }, (_, i) => `2026-11-05T10:00:00.000Z INFO request ${i} done`);
  const big = rig.log('scanned.log', `${lines.join('\n')}\n`);
  await app.run("await app.openSpecs([{ kind: 'file', host: 'local', path: arguments[0], tailLines: -1, follow: false, label: 'scanned.log' }])", big);
  await app.until('return app.active.store.size === 400000', 'the 400,000 lines', 120000);
  // The big tab's scan pauses after its first slice; a tab made meanwhile starts a full scan of its own.
  const paused = await app.run(`
    const { compileTabSearch } = await import('/app/search.js');
    const tab = app.active;
    tab.search = { text: '7', regex: false, caseSensitive: false };
    compileTabSearch(tab);
    const pausedAt = tab.hitScan;
    app.createTab({ name: 'rescanned', search: { text: 'x', regex: false, caseSensitive: false }, activate: false });
    return pausedAt < tab.store.lastId;`);
  assert.equal(paused, true, 'the scan paused');
  const brute = lines.filter((l) => l.includes('7')).length;
  await app.until('return app.active.hits.length === arguments[0]', 'every hit of the big tab', 30000, brute);
  await app.until('return document.querySelector("#s-count").textContent === arguments[0]', 'the final count', 10000, `${brute.toLocaleString('en-US')} lines`);
});

test('over a million lines the count shows the scan mark before a final count that equals a brute-force count', async () => {
  const lines = Array.from({ length: 1000000 }, (_, i) => `2026-11-05T10:00:00.000Z INFO request ${i} done`);
  const path = rig.log('big.log', `${lines.join('\n')}\n`);
  await app.run("await app.openSpecs([{ kind: 'file', host: 'local', path: arguments[0], tailLines: -1, follow: true, label: 'big.log' }])", path);
  await app.until('return app.active.store.size === 1000000', 'the million lines', 180000);
  await app.exec(`window.__counts = [];
    new MutationObserver(() => window.__counts.push(document.querySelector('#s-count').textContent))
      .observe(document.querySelector('#s-count'), { childList: true, characterData: true, subtree: true });
    document.querySelector('#s-text').focus();`);
  await app.session.actions().sendKeys('7', Key.ENTER, '7', Key.ENTER).perform();
  await app.until('return /^[\\d,]+ of [\\d,]+ lines$/.test(document.querySelector("#s-count").textContent) && !window.__counts.at(-1).endsWith("…")', 'the final count', 60000);
  const brute = await app.exec('const s = app.active.store; let n = 0; for (let i = 0; i < s.size; i++) if (s.line(i).t.includes("77")) n++; return n');
  // The view followed its end, so the match found lies after the last selected line.
  assert.match(await count(), new RegExp(`^[\\d,]+ of ${brute.toLocaleString('en-US')} lines$`));
  const counts = await app.exec('return window.__counts');
  const marked = counts.findIndex((c) => c.endsWith('…'));
  assert.ok(marked >= 0 && marked < counts.length - 1, `a scan mark before the end: ${JSON.stringify(counts.slice(0, 20))}`);
  assert.deepEqual(await app.exec('const h = app.active.hits; return h.every((id, k) => k === 0 || id > h[k - 1])'), true);
});
