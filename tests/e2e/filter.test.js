// Journeys through the filter bar in the real program: level buttons, pattern chips, the AND mode,
// context, Clear, two tabs changed within the filter's wait, time ranges (also in another zone)
// and presets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { MIXED, AT, openLog, startWithLog, stopWithRig, until as untilIn } from './support/logs.js';
import {
  Key, texts, click, typeText, menuItem, modalButton, toasts, answerPrompt,
} from './support/page.js';

const rig = makeRig();
let app;

before(async () => { app = await startWithLog(rig, 'mixed.log', MIXED); });

after(() => stopWithRig(app, rig));

// The view's line ids, and the levels of the entries they belong to.
const viewIds = (program = app) => program.exec('const s = app.active.store; return Array.from({ length: s.viewLength() }, (_, i) => s.viewId(i))');
const viewLevels = () => app.exec(`const s = app.active.store;
  return [...new Set(Array.from({ length: s.viewLength() }, (_, i) => s.entry(s.line(s.viewId(i)).e).lv))].sort()`);
const until = (...args) => untilIn(app, ...args);
// Waits for the view to become `want`; on a time-out the view and the filter are shown.
async function untilView(want, what) {
  try {
    await app.until('const s = app.active.store; return !s.rebuilding && JSON.stringify(Array.from({ length: s.viewLength() }, (_, i) => s.viewId(i))) === arguments[0]', what, 10000, JSON.stringify(want));
  } catch (e) {
    const filter = await app.exec('return app.active.filter');
    assert.deepEqual(await viewIds(), want, `${e.message}; filter ${JSON.stringify(filter)}`);
  }
}

async function ctrlClick(css) {
  const [el] = await app.session.findElements({ css });
  await app.session.actions().keyDown(Key.CONTROL).click(el).keyUp(Key.CONTROL).perform();
}

async function addChip(text, { mode = 'inc' } = {}) {
  await app.exec('const m = document.querySelector("#f-mode"); m.value = arguments[0]; m.dispatchEvent(new Event("change"))', mode);
  await click(app, '#f-text');
  await typeText(app, text);
  await typeText(app, Key.ENTER);
}

test('level buttons: a click hides WARN, Ctrl+click solos ERROR and again shows all, all six off shows nothing', async () => {
  const all = MIXED.map((_, i) => i);
  assert.deepEqual(await texts(app, '#levels .lvbtn b'), ['ERR', 'WARN', 'INFO', 'DBG', 'TRC', 'OTHER']);
  await until('return [...document.querySelectorAll("#levels .lvbtn .n")].map((n) => n.textContent).join() === "2,2,7,1,1,2"', 'the level counts');
  await click(app, '#levels .lvbtn.w');
  await until('return !app.active.store.rebuilding && app.active.store.view && app.active.store.viewLength() === arguments[0]', 'WARN hidden', MIXED.length - 2);
  assert.equal((await viewLevels()).includes(4), false);
  await until('return document.querySelector("#st-main").textContent.includes(arguments[0])', 'the shown count', `· ${MIXED.length - 2} shown`);
  assert.equal(await app.exec('return document.querySelector("#levels .lvbtn.w").classList.contains("on")'), false);
  await ctrlClick('#levels .lvbtn.e');
  await untilView([AT.error, AT.error + 1, AT.error + 2, AT.error + 3, AT.error2], 'only the ERROR entries');
  assert.deepEqual(await app.exec('return app.active.filter.levels'), [5]);
  await ctrlClick('#levels .lvbtn.e');
  await until('return app.active.store.filter === null', 'all levels again');
  assert.equal(await app.exec('return app.active.filter.levels'), null);
  assert.deepEqual(await viewIds(), all);
  for (const cls of ['e', 'w', 'i', 'd', 't', 'o']) await click(app, `#levels .lvbtn.${cls}`);
  await untilView([], 'nothing shown');
  assert.deepEqual(await app.exec('return app.active.filter.levels'), []);
  await until('return document.querySelector(".lv-empty:not([hidden])")?.textContent === "No lines match the current filter."', 'the empty view');
  await click(app, '#f-clear');
  await until('return app.active.store.filter === null', 'cleared');
});

test('pattern chips: include, exclude, a bad expression refused, toggled off, edited away, AND, context, Clear', async () => {
  await addChip('timeout');
  assert.deepEqual(await texts(app, '#filter-chips .fchip.inc .p'), ['timeout']);
  // The error entry matches by its "SocketTimeoutException" line.
  await untilView([AT.error, AT.error + 1, AT.error + 2, AT.error + 3, AT.triple], 'the timeout entries');
  await addChip('DEBUG', { mode: 'exc' });
  assert.deepEqual(await texts(app, '#filter-chips .fchip.exc .p'), ['DEBUG']);
  await click(app, '#f-regex');
  await click(app, '#f-text');
  await typeText(app, '(');
  assert.equal(await app.exec('return document.querySelector("#f-text").classList.contains("bad")'), true);
  await typeText(app, Key.ENTER);
  assert.ok((await toasts(app)).some((t) => t.error));
  assert.equal(await app.exec('return document.querySelectorAll("#filter-chips .fchip").length'), 2);
  await app.exec('const f = document.querySelector("#f-text"); f.value = ""; f.dispatchEvent(new Event("input"))');
  await click(app, '#f-regex');
  await click(app, '#filter-chips .fchip.inc .p');
  assert.equal(await app.exec('return document.querySelector("#filter-chips .fchip.inc").classList.contains("off")'), true);
  await until('return !app.active.store.rebuilding && app.active.store.view && app.active.store.viewLength() === arguments[0]', 'every line but the DEBUG one', MIXED.length - 1);
  const [chip] = await app.session.findElements({ css: '#filter-chips .fchip.inc .p' });
  await app.session.actions().doubleClick(chip).perform();
  await until('return document.querySelector("#modal-root .modal-head")?.textContent === "Edit filter"', 'the edit prompt');
  assert.deepEqual(await texts(app, '#modal-root .modal pre.msg'), ['Text']);
  await answerPrompt(app, '');
  assert.deepEqual(await texts(app, '#filter-chips .fchip.inc .p'), []);
  await addChip('timeout');
  await addChip('waiting');
  await untilView([AT.error, AT.error + 1, AT.error + 2, AT.error + 3, AT.triple], 'any of the two');
  await click(app, '#f-all');
  await untilView([AT.triple], 'both of them');
  await app.exec('document.querySelector("#f-context").value = ""');
  await click(app, '#f-context');
  await typeText(app, '1');
  await typeText(app, Key.TAB);
  await untilView([AT.sixth, AT.triple, AT.json], 'one entry of context on each side');
  assert.equal(await app.exec('return [...document.querySelectorAll(".lv-r.ctxl")].length'), 2);
  await click(app, '#f-clear');
  assert.deepEqual(await texts(app, '#filter-chips .fchip'), []);
  assert.deepEqual(await texts(app, '#f-time'), ['Any time']);
  await until('return app.active.store.filter === null', 'no filter');
});

test('a change in one tab and another within the filter\'s wait both apply', async () => {
  await openLog(app, rig, 'second.log', ['2026-11-05T10:00:00.000Z INFO alpha', '2026-11-05T10:00:01.000Z INFO beta']);
  await app.exec(`const enter = (text) => {
      const f = document.querySelector('#f-text');
      f.value = text;
      f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    };
    enter('beta');
    app.activateTab(app.tabs[0]);
    enter('waiting');`);
  await app.until('return app.tabs.every((t) => !t.store.rebuilding && t.store.view)', 'both views filtered', 10000);
  assert.deepEqual(await app.exec('return app.tabs.map((t) => Array.from({ length: t.store.viewLength() }, (_, i) => t.store.viewId(i)))'), [[AT.triple], [1]]);
  await app.exec('app.activateTab(app.tabs[1])');
  await click(app, '#tabs .tab .x', 1);
  await click(app, '#f-clear');
});

test('each tab keeps its own "Filtering…" progress; the status bar shows the active tab\'s', async () => {
  const lines = Array.from({ length: 400000 }, (_, i) => `2026-11-05T10:00:00.000Z INFO request ${i} done`);
  const path = rig.log('progress.log', `${lines.join('\n')}\n`);
  await app.run("await app.openSpecs([{ kind: 'file', host: 'local', path: arguments[0], tailLines: -1, follow: false, label: 'progress.log' }])", path);
  await app.until('return app.active.store.size === 400000', 'the 400,000 lines', 120000);
  // Switched while the rebuild runs, and back, in one go: the rebuild cannot end in between.
  const seen = await app.run(`
    const progress = () => document.querySelector('#st-progress').textContent;
    const big = app.active;
    big.filter = { ...big.filter, includes: [{ pattern: 'request 3', regex: false, caseSensitive: false, enabled: true }] };
    app.applyFilter(big);
    for (let i = 0; i < 500 && !progress().startsWith('Filtering… '); i++) await new Promise((r) => setTimeout(r, 0));
    const during = progress();
    app.activateTab(app.tabs[0]);
    const elsewhere = progress();
    app.activateTab(big);
    const back = progress();
    app.activateTab(app.tabs[0]);
    return { during, elsewhere, back };`);
  assert.match(seen.during, /^Filtering… \d+%$/);
  assert.equal(seen.elsewhere, '');
  assert.match(seen.back, /^Filtering… \d+%$/);
  await app.until('return !app.tabs.at(-1).store.rebuilding', 'the rebuild in the background', 30000);
  assert.equal(await app.exec('return document.querySelector("#st-progress").textContent'), '');
  await app.exec('app.activateTab(app.tabs.at(-1))');
  assert.equal(await app.exec('return document.querySelector("#st-progress").textContent'), '', 'an ended rebuild shows nothing');
  await click(app, '#tabs .tab.active .x');
  await until('return app.tabs.length === 1', 'the big tab closed');
});

const chooseTime = async (label) => {
  await click(app, '#f-time');
  await (await menuItem(app, label)).click();
};

const setFields = (from, to) => app.exec(`for (const [id, value] of [['#tr-from', arguments[0]], ['#tr-to', arguments[1]]]) {
    const f = document.querySelector(id); f.value = value;
    f.dispatchEvent(new Event('input', { bubbles: true })); f.dispatchEvent(new Event('change', { bubbles: true }));
  }`, from, to);

test('time ranges: the last 15 minutes before the newest entry, a custom range, Any time', async () => {
  await chooseTime('Last 15 minutes');
  assert.deepEqual(await texts(app, '#f-time'), ['Last 15 min']);
  const newest = Date.parse('2026-11-05T10:00:11.000Z');
  assert.deepEqual(await app.exec('return app.active.filter.time'), { last: 15, from: newest - 15 * 60000, to: null });
  const lastQuarter = MIXED.map((_, i) => i).filter((i) => i >= 3);
  await untilView(lastQuarter, 'the final quarter hour, untimed lines hidden');
  await chooseTime('Any time');
  await until('return app.active.filter.time === null && app.active.store.filter === null', 'any time');
  await chooseTime('Custom range…');
  await until('return document.querySelector("#modal-root .modal-head")?.textContent === "Time range"', 'the range dialog');
  // The engine leaves out seconds that are 0.
  assert.deepEqual(await app.exec('return [document.querySelector("#tr-from").value, document.querySelector("#tr-to").value]'),
    ['2026-11-04T22:00', '2026-11-05T10:00:11']);
  assert.deepEqual(await texts(app, '#modal-root .hint'),
    ['Entries in this tab are from 2026-11-04 22:00:00 to 2026-11-05 10:00:11 (local time). Leave a field empty for an open range.']);
  await setFields('2026-11-05T10:00:06', '2026-11-05T10:00:05');
  await (await modalButton(app, 'Apply')).click();
  await until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent === arguments[0])', 'the order error', '"From" is after "To"');
  assert.equal(await app.exec('return app.active.filter.time'), null);
  await setFields('2026-11-05T10:00', '2026-11-05T10:00:05');
  await (await modalButton(app, 'Apply')).click();
  await untilView([AT.fifth - 1, AT.fifth], 'ten o\'clock to the end of its fifth second');
  assert.deepEqual(await texts(app, '#f-time'), ['10:00:00 – 10:00:05']);
  await chooseTime('Any time');
  await until('return app.active.filter.time === null', 'no range');
});

test('presets: a built-in one keeps the time range; saving twice under one name keeps both', async () => {
  assert.equal(await app.exec('return document.querySelector("#f-adv").hidden === !app.dialogs.filterDialog'), true);
  await chooseTime('Last hour');
  await app.exec('const s = document.querySelector("#f-presets"); s.value = "b0"; s.dispatchEvent(new Event("change"))');
  await until('return app.active.store.filter && !app.active.store.rebuilding', 'the preset applied');
  assert.deepEqual(await app.exec('return [app.active.filter.levels, app.active.filter.time?.last, document.querySelector("#f-presets").value]'), [[5], 60, '']);
  await untilView([AT.error, AT.error + 1, AT.error + 2, AT.error + 3, AT.error2], 'errors of the last hour');
  for (let round = 1; round <= 2; round++) {
    await click(app, '#f-save');
    await until('return document.querySelector("#modal-root .modal-head")?.textContent === "Save filter preset"', 'the name prompt');
    await answerPrompt(app, 'Mine');
    await until('return [...document.querySelectorAll("#toast-root .toast")].filter((t) => t.textContent === "Filter preset saved").length === arguments[0]', 'the saved toast', round);
  }
  assert.deepEqual(await texts(app, '#f-presets optgroup[label="Saved"] option'), ['Mine', 'Mine']);
  const saved = rig.readSettings().filterPresets;
  assert.equal(saved.length, 2);
  assert.deepEqual(saved[0], { name: 'Mine', levels: [5], includes: [], excludes: [], includeMode: 'any', context: 0 });
  await click(app, '#f-clear');
});

test('in another zone a quick range picks the same entries while times show as local ones', async () => {
  const utcQuarter = await (async () => {
    // Only the time range may narrow the view: the tab in the other zone starts with no filter.
    await click(app, '#f-clear');
    await until('return !app.active.store.rebuilding && !app.active.store.view', 'no filter');
    await chooseTime('Last 15 minutes');
    await until('return !app.active.store.rebuilding && !!app.active.store.view', 'the quarter');
    return viewIds();
  })();
  await app.quit();
  rig.env.TZ = 'Europe/Berlin';
  app = await startProgram(rig);
  await openLog(app, rig, 'mixed-berlin.log', MIXED);
  await chooseTime('Last 15 minutes');
  await app.until('const s = app.active.store; return !s.rebuilding && s.view && JSON.stringify(Array.from({ length: s.viewLength() }, (_, i) => s.viewId(i))) === arguments[0]', 'the same quarter', 10000, JSON.stringify(utcQuarter));
  await chooseTime('Custom range…');
  await until('return document.querySelector("#modal-root .hint")', 'the range dialog');
  assert.match(await app.exec('return document.querySelector("#modal-root .hint").textContent'),
    /^Entries in this tab are from 2026-11-04 23:00:00 to 2026-11-05 11:00:11 \(local time\)\./);
  await setFields('2026-11-05T11:00:00', '2026-11-05T11:00:05');
  await (await modalButton(app, 'Apply')).click();
  await untilView([AT.fifth - 1, AT.fifth], 'the same entries by Berlin time');
  assert.deepEqual(await texts(app, '#f-time'), ['11:00:00 – 11:00:05']);
});
