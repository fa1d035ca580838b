// The page's frame in the real program: common dialogs, menus and toasts, the style sheet, and
// the log view on a synthetic store, driven by WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { makeHome, waitFor } from './support/app.js';
import { startDriver, openSession, programPid, endJourney } from './support/webdriver.js';

const SHOTS = join(process.cwd(), 'build', 'screenshots');
// The presses of one double or triple click join however slowly a busy machine delivers them:
// the toolkit's multi-click time is set far above any delay. Separate clicks never join because
// each lands farther from the press before it than the toolkit's double-click distance.
const MULTI_CLICK_MS = 60000;
const MULTI_CLICK_DISTANCE_PX = 3;

const home = makeHome();
let driver;
let session;

before(async () => {
  mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
    `[Settings]\ngtk-double-click-time=${MULTI_CLICK_MS}\ngtk-double-click-distance=${MULTI_CLICK_DISTANCE_PX}\n`);
  driver = await startDriver({ ...home.env, VELMORA_AUTOMATION: '1' });
  session = await openSession(driver);
  // Filling a million-line store is slow on a busy machine.
  await session.manage().setTimeouts({ script: 180000 });
  await waitFor(() => programPid(), { what: 'the program window' });
  // The page's own start restores the session (and so shows the welcome screen) once the settings
  // arrive: the views under test are set up after that.
  await waitFor(() => session.executeScript('return !!(window.app && window.app.settings)'), { what: 'the page start' });
});

after(() => endJourney({ session, driver, home }));

const inPage = (body, ...args) => session.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  const args = Array.prototype.slice.call(arguments, 0, -1);
  (async () => { ${body} })().then(done, (e) => done({ thrown: String(e && e.stack || e) }));
`, ...args);

const frames = 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));';

// A view on a test element in `views`, over a store filled inside the page. Leaves `window.t`
// with the view, the store and what its callbacks saw.
async function openView({ lines, height = null, wrap = false }) {
  const result = await inPage(`
    const { LogView } = await import('/view/logview.js');
    const { LogStore } = await import('/model/logstore.js');
    if (window.t) { window.t.view.dispose(); window.t.root.remove(); }
    document.getElementById('welcome').hidden = true;
    document.getElementById('tabview').hidden = false;
    const views = document.getElementById('views');
    views.style.flex = args[1] ? '0 0 ' + args[1] + 'px' : '';
    const root = document.createElement('div');
    views.append(root);
    const store = new LogStore({});
    const t = window.t = { root, store, follow: [], selects: 0 };
    const fill = args[0];
    if (typeof fill === 'number') {
      const batch = [];
      for (let i = 0; i < fill; i++) {
        batch.push('line ' + i);
        if (batch.length === 50000) store.append(0, batch.splice(0), null);
      }
      store.append(0, batch, null);
    } else {
      store.append(0, fill, null);
    }
    t.view = new LogView(root, {
      getRules: () => null,
      getSearch: () => null,
      onFollowChange: (on) => t.follow.push(on),
      onSelect: () => { t.selects++; },
    });
    t.view.setFont(12.5);
    t.view.setWrap(args[2]);
    t.view.setStore(store);
    ${frames}
    return { n: store.viewLength(), rows: t.view.visibleRows, top: t.view.top, follow: t.view.follow };`, lines, height, wrap);
  assert.ok(!result.thrown, result.thrown);
  return result;
}

// Moves the bar the way a drag of its thumb does and waits for the view to take it.
const dragBarTo = (where) => inPage(`
  const v = window.t.view;
  const s = v.scroller;
  const seen = new Promise((r) => s.addEventListener('scroll', r, { once: true }));
  s.scrollTop = args[0] === 'end' ? s.scrollHeight : args[0] === 'middle' ? (s.scrollHeight - s.clientHeight) / 2 : s.scrollTop + args[0];
  await seen;
  ${frames}
  const shown = v._pool.filter((p) => p.id >= 0).map((p) => p.id);
  return { top: v.top, follow: v.follow, reports: window.t.follow.slice(), first: shown[0], last: shown[shown.length - 1],
           maxTop: Math.max(0, v.length() - v.visibleRows + 1), rows: v.visibleRows };`, where);

// A held modifier reaches the pointer only when it was pressed in an earlier action chain.
async function click(x, y, { count = 1, shift = false } = {}) {
  if (shift) await session.actions({ async: true }).keyDown(Key.SHIFT).perform();
  let chain = session.actions({ async: true }).move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT });
  for (let i = 0; i < count; i++) chain = chain.press().release();
  await chain.perform();
  if (shift) await session.actions({ async: true }).keyUp(Key.SHIFT).perform();
  await inPage(frames);
}

// A key, then the frames after its handlers ran.
const press = async (key) => {
  await session.actions({ async: true }).sendKeys(key).perform();
  await inPage(frames);
};

test('a million-line view scales its bar: the middle shows the middle, the end the newest line', async () => {
  await openView({ lines: 1000000 });
  const middle = await dragBarTo('middle');
  assert.ok(Math.abs(middle.top - 500000) < 200, `top ${middle.top}`);
  assert.equal(middle.follow, false);
  const end = await dragBarTo('end');
  assert.equal(end.top, end.maxTop);
  assert.equal(end.last, 999999);
  assert.equal(end.last - end.first, end.rows - 2, 'the newest line sits in the last row but one');
  assert.equal(end.follow, true);
  assert.deepEqual(end.reports, [false, true]);
});

test('following switches off one line up and on again at the end of an unscaled range', async () => {
  // 600 px is no whole number of 19 px rows: the range ends between two tops.
  await openView({ lines: 1000, height: 600 });
  const up = await dragBarTo(-19);
  assert.equal(up.follow, false);
  assert.deepEqual(up.reports, [false]);
  const end = await dragBarTo('end');
  assert.equal(end.top, end.maxTop);
  assert.equal(end.follow, true);
  assert.deepEqual(end.reports, [false, true]);
  const batch = await inPage(`
    const { view, store } = window.t;
    store.append(0, ['new 1', 'new 2'], null);
    view.refresh(false);
    ${frames}
    return { top: view.top, n: view.length(), follow: view.follow };`);
  assert.deepEqual(batch, { top: 1002 - end.rows + 1, n: 1002, follow: true });
});

test('after a clear, new lines with old ids paint afresh; an empty store waits for data', async () => {
  await openView({ lines: 50 });
  const shown = await inPage(`
    const { view, store } = window.t;
    store.clear();
    view.refresh(true);
    ${frames}
    const waiting = view.empty.hidden ? null : view.empty.textContent;
    store.append(0, ['fresh 0', 'fresh 1'], null);
    view.refresh(false);
    ${frames}
    return { waiting, rows: view._pool.filter((p) => p.id >= 0).map((p) => p.textRow.textContent) };`);
  assert.deepEqual(shown, { waiting: 'Waiting for log data…', rows: ['fresh 0', 'fresh 1'] });
});

test('a filter that hides every line says so; hidden lines mark a gap, context lines are dimmed', async () => {
  const lines = Array.from({ length: 30 }, (_, i) => `row ${i}${i % 10 === 5 ? ' MATCH' : ''}`);
  await openView({ lines });
  const result = await inPage(`
    const { compileFilter } = await import('/model/rules.js');
    const { view, store } = window.t;
    await store.setFilter(compileFilter({ includes: [{ pattern: 'MATCH' }], context: 1 }));
    view.refresh(true);
    ${frames}
    const rows = view._pool.filter((p) => p.id >= 0).map((p) => [p.textRow.textContent, p.textRow.className, p.gutterRow.className]);
    await store.setFilter(compileFilter({ includes: [{ pattern: 'nowhere' }] }));
    view.refresh(true);
    ${frames}
    return { rows, empty: view.empty.hidden ? null : view.empty.textContent };`);
  assert.deepEqual(result.rows.slice(0, 4), [
    ['row 4', 'lv-r ctxl', 'lv-g'],
    ['row 5 MATCH', 'lv-r', 'lv-g'],
    ['row 6', 'lv-r ctxl', 'lv-g'],
    ['row 14', 'lv-r ctxl gap', 'lv-g gap'],
  ]);
  assert.equal(result.empty, 'No lines match the current filter.');
});

test('rows change between plain and drawn content in place; sideways their rows still reach the right edge', async () => {
  const long = 'ERROR ' + 'x'.repeat(400);
  await openView({ lines: ['plain first', 'with \x1b escape', long] });
  const shown = await inPage(`
    const { view } = window.t;
    const rows = () => view._pool.filter((p) => p.id >= 0).map((p) => ({
      text: p.textRow.textContent, nodes: p.textRow.childNodes.length }));
    const out = { plain: rows() };
    // A character selection draws the first row in runs, its start a text node of its own.
    view._setTextSel({ id: 0, col: 2 }, { id: 0, col: 5 });
    ${frames}
    out.selected = rows()[0];
    view.clearTextSel();
    ${frames}
    out.cleared = rows()[0];
    view._scrollXBy(200);
    ${frames}
    const right = view.text.getBoundingClientRect().right;
    out.scrolled = view._scrollX;
    out.shortOfEdge = view._pool.filter((p) => p.id >= 0).map((p) => right - p.textRow.getBoundingClientRect().right);
    return out;`);
  assert.deepEqual(shown.plain, [
    { text: 'plain first', nodes: 1 },
    { text: 'with \\x1B escape', nodes: 3 },
    { text: long, nodes: 1 },
  ]);
  assert.deepEqual(shown.selected, { text: 'plain first', nodes: 3 });
  assert.deepEqual(shown.cleared, { text: 'plain first', nodes: 1 });
  assert.equal(shown.scrolled, 200);
  for (const gap of shown.shortOfEdge) assert.ok(gap <= 0.5, `a row ends ${gap} px short of the text column's edge`);
});

test('rows that scrolling gives other lines hold the markup of their own line, rules and search hits included', async () => {
  const words = ['2024-01-01 10:00:00', 'ERROR', 'INFO', 'WARN', 'error', 'plain', 'BMXAA4214E', 'at a.B.c(B.java:1)', '<b>&'];
  const lines = Array.from({ length: 400 }, (_, i) => Array.from({ length: 1 + (i * 7) % 6 }, (_, k) => words[(i * 13 + k * 5) % words.length]).join(' '));
  await openView({ lines });
  const wrong = await inPage(`
    const { view, store } = window.t;
    const { compileRules, compilePattern } = await import('/model/rules.js');
    const { defaultRules } = await import('/model/presets.js');
    const { renderLine } = await import('/view/linerender.js');
    const rules = compileRules(defaultRules());
    const search = compilePattern({ pattern: 'error', regex: false });
    view.opts.getRules = () => rules;
    view.opts.getSearch = () => search;
    view.invalidate();
    const wrong = [];
    for (const top of [0, 1, 2, 5, 30, 31, 60, 200, 7, 390]) {
      view.scrollTo(top);
      ${frames}
      for (const p of view._pool) {
        if (p.id < 0) continue;
        const want = renderLine(store.text(p.id), rules, search, null, null).html;
        if (p.textRow.innerHTML !== want) wrong.push({ top, id: p.id, got: p.textRow.innerHTML, want });
      }
    }
    return wrong.slice(0, 3);`);
  assert.deepEqual(wrong, []);
});

test('a long row drawn in part puts each character where the whole row has it, also scrolled sideways', async () => {
  // Numbered cells, so that any 100 characters of it stand at one place only.
  const long = Array.from({ length: 500 }, (_, i) => String(i).padStart(5, '0') + ' ').join('');
  await openView({ lines: ['short', long] });
  const seen = await inPage(`
    const { view } = window.t;
    const row = view._pool.find((p) => p.id === 1).textRow;
    // The whole row, as a row of the view draws it, beside the rows.
    const whole = document.createElement('div');
    whole.className = 'lv-r';
    whole.textContent = args[0];
    view.textInner.append(whole);
    const leftOf = (el, index) => {
      let node = el.firstChild;
      let at = index;
      while (node && at >= node.textContent.length) { at -= node.textContent.length; node = node.nextSibling; }
      while (node.firstChild) node = node.firstChild;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      return range.getBoundingClientRect().left;
    };
    const out = [];
    for (const cols of [0, 700, 1500, 2990]) {
      view._scrollXBy(cols * view.charW - view._scrollX);
      ${frames}
      // The characters beside the drawn ones stay in the row, undisplayed.
      const drawn = [...row.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE || getComputedStyle(n).display !== 'none');
      const first = Math.max(0, Math.floor(view._scrollX / view.charW) - 1);
      for (const col of [first + 1, first + 40, Math.min(2999, first + 90)]) {
        out.push({ cols, col, drawn: drawn.map((n) => n.textContent).join('').length, whole: row.textContent === args[0],
                   off: leftOf(row, col) - leftOf(whole, col) });
      }
    }
    whole.remove();
    return out;`, long);
  for (const s of seen) {
    assert.ok(s.drawn < 1000, `at ${s.cols} columns the row draws ${s.drawn} characters`);
    assert.ok(s.whole, 'the row holds the whole line');
    assert.ok(Math.abs(s.off) < 0.05, `column ${s.col} at ${s.cols} columns is ${s.off} px from its place in the whole row`);
  }
});

test('a paint with nothing new writes nothing to the rows; wrapped rows still fill the screen', async () => {
  const long = (i) => `long ${i} ` + 'y'.repeat(300);
  for (const [wrap, lines] of [[false, 500], [true, Array.from({ length: 200 }, (_, i) => (i % 3 ? `short ${i}` : long(i)))]]) {
    await openView({ lines, wrap });
    const seen = await inPage(`
      const { view } = window.t;
      view.scrollTo(40);
      ${frames}
      const records = [];
      const observer = new MutationObserver((r) => records.push(...r));
      for (const el of [view.gutter, view.textInner]) observer.observe(el, { subtree: true, childList: true, attributes: true, characterData: true });
      view.render();
      ${frames}
      records.push(...observer.takeRecords());
      observer.disconnect();
      const last = view._shown[view._shown.length - 1];
      return { writes: records.map((r) => r.type + ' ' + (r.attributeName || '')),
               filled: view.wrap ? last.y + last.h >= view.body.clientHeight : null,
               displayed: view._pool.filter((p) => p.gutterRow.style.display !== 'none').length,
               shown: view.wrap ? view._shown.length : view.visibleRows + 1 };`);
    assert.deepEqual(seen.writes, [], `wrap ${wrap}`);
    if (wrap) assert.equal(seen.filled, true, 'the wrapped rows reach the bottom of the screen');
    assert.equal(seen.displayed, seen.shown, `wrap ${wrap}: only the rows on screen are displayed`);
  }
});

test('ERROR entries tint every line, INFO entries only their first', async () => {
  await openView({ lines: ['2024-01-01 ERROR boom', '\tat a.B.c(B.java:1)', '2024-01-01 INFO fine', '\tat a.B.d(B.java:2)'] });
  const classes = await inPage(`return window.t.view._pool.filter((p) => p.id >= 0).map((p) => p.textRow.className);`);
  assert.deepEqual(classes, ['lv-r lv-e', 'lv-r lv-e cont', 'lv-r lv-i', 'lv-r cont']);
});

test('wrapped at 100 columns, a 250-character line takes three rows and maps clicks by row', async () => {
  const long = Array.from({ length: 250 }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');
  await openView({ lines: ['short', long, 'x\ty\tz'.repeat(30), 'tail'], wrap: true });
  const geometry = await inPage(`
    const { view, root } = window.t;
    // Size the view so that rows hold exactly 100 columns.
    const width = root.clientWidth + (100 - view._cols) * view.charW;
    root.style.right = 'auto';
    root.style.width = width + 'px';
    await new Promise((r) => setTimeout(r, 100));
    ${frames}
    const { wrapRows } = await import('/view/linerender.js');
    const pairs = view._pool.filter((p) => p.id >= 0);
    const box = pairs[1].textRow.getBoundingClientRect();
    return { cols: view._cols, lineH: view.lineH, heights: pairs.map((p) => p.textRow.offsetHeight),
             gutter: pairs.map((p) => p.gutterRow.offsetHeight),
             counted: pairs.map((p) => wrapRows(window.t.store.line(p.id).t, view._cols) * view.lineH),
             left: box.left, top: box.top, charW: view.charW };`);
  assert.equal(geometry.cols, 100);
  assert.equal(geometry.heights[1], 3 * geometry.lineH);
  assert.deepEqual(geometry.heights, geometry.counted, 'the engine wraps where wrapRows counts');
  assert.deepEqual(geometry.gutter, geometry.heights);
  // Shift+click after a plain click on the line's first row selects from its start.
  await click(geometry.left + 20, geometry.top + geometry.lineH / 2);
  await click(geometry.left + 8 + 30.2 * geometry.charW, geometry.top + geometry.lineH * 1.5, { shift: true });
  const sel = await inPage('return window.t.view.textSel;');
  assert.equal(sel.b.id, 1);
  assert.ok(sel.b.col >= 100 && sel.b.col < 200, `column ${sel.b.col}`);
  assert.deepEqual(sel.a, { id: 1, col: 0 });
});

test('double and triple clicks select words and lines; a short press selects only the line', async () => {
  const text = 'CWWKF0011I: The server defaultServer is ready. BMXAA6713E done';
  await openView({ lines: [text, 'second'] });
  const row = await inPage(`const v = window.t.view; const box = v._pool[0].textRow.getBoundingClientRect();
    return { left: box.left + 8, y: box.top + v.lineH / 2, charW: v.charW };`);
  const at = (col) => row.left + (col + 0.3) * row.charW;
  const selected = () => inPage('return window.t.view.getSelectedText();');
  await click(at(4), row.y, { count: 2 });
  assert.equal(await selected(), 'CWWKF0011I');
  await click(at(text.indexOf('BMXAA') + 3), row.y, { count: 2 });
  assert.equal(await selected(), 'BMXAA6713E');
  await click(at(20), row.y, { count: 3 });
  assert.equal(await selected(), text);
  await session.actions({ async: true })
    .move({ x: Math.round(at(2)), y: Math.round(row.y), origin: Origin.VIEWPORT }).press()
    .move({ x: Math.round(at(2)) + 2, y: Math.round(row.y), origin: Origin.VIEWPORT }).release().perform();
  await inPage(frames);
  assert.deepEqual(await inPage('return [window.t.view.sel, window.t.view.getSelectedText()];'), [{ anchor: 0, focus: 0 }, null]);
  await session.actions({ async: true })
    .move({ x: Math.round(at(4)), y: Math.round(row.y), origin: Origin.VIEWPORT }).press()
    .move({ x: Math.round(at(12)), y: Math.round(row.y), origin: Origin.VIEWPORT, duration: 100 }).release().perform();
  await inPage(frames);
  assert.equal(await selected(), 'F0011I: ');
});

test('keys move the selection: PageDown by a page less one, ArrowDown stops at the last line', async () => {
  const { rows } = await openView({ lines: 500 });
  await inPage(`window.t.view.select(10); window.t.view.scrollToIndex(0); window.t.view.root.focus(); ${frames}`);
  await press(Key.PAGE_DOWN);
  assert.equal(await inPage('return window.t.view.sel.focus;'), 10 + rows - 1);
  await session.actions({ async: true }).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
  await press(Key.ARROW_DOWN);
  assert.deepEqual(await inPage('return [window.t.view.sel.focus, window.t.view.follow];'), [499, true]);
});

test('Escape closes only the topmost dialog, and a prompt answers null', async () => {
  await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    window.answers = [];
    ui.modal({ title: 'Settings', body: ui.h('input', {}) }).then((v) => window.answers.push(['settings', v]));
    ui.promptBox('Name', 'A name', { value: 'abc' }).then((v) => window.answers.push(['prompt', v]));
    await new Promise((r) => setTimeout(r, 50));`);
  const state = () => inPage(`return { open: document.getElementById('modal-root').children.length, answers: window.answers };`);
  await inPage(`const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) }; ui.contextMenu(20, 20, [{ label: 'Inside', action: () => {} }]);`);
  await press(Key.ESCAPE);
  assert.equal(await inPage('return document.getElementById("menu-root").children.length;'), 0);
  assert.deepEqual(await state(), { open: 2, answers: [] }, 'a menu over a dialog takes the Escape alone');
  await press(Key.ESCAPE);
  assert.deepEqual(await state(), { open: 1, answers: [['prompt', null]] });
  await press(Key.ESCAPE);
  assert.deepEqual(await state(), { open: 0, answers: [['prompt', null], ['settings', null]] });
});

test('Enter clicks the primary button only where it should', async () => {
  await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    window.answers = [];
    window.clicks = 0;
    ui.modal({
      title: 'Enter',
      body: ui.h('div', {}, ui.h('input', { id: 'one' }), ui.h('textarea', { id: 'ta' }),
        ui.h('button', { id: 'inner', onclick: () => { window.clicks++; } }, 'Inner'),
        ui.h('div', { 'data-noenter': true }, ui.h('input', { id: 'quiet' }))),
      buttons: [{ label: 'Cancel', value: false }, { label: 'OK', value: 'ok', primary: true }],
    }).then((v) => window.answers.push(v));
    await new Promise((r) => setTimeout(r, 50));`);
  const enterIn = async (id) => {
    await inPage(`document.getElementById(args[0]).focus();`, id);
    await press(Key.ENTER);
    return inPage(`return { answers: window.answers, clicks: window.clicks, ta: document.getElementById('ta')?.value.length ?? null };`);
  };
  assert.deepEqual(await enterIn('ta'), { answers: [], clicks: 0, ta: 1 });
  assert.deepEqual(await enterIn('inner'), { answers: [], clicks: 1, ta: 1 });
  assert.deepEqual(await enterIn('quiet'), { answers: [], clicks: 1, ta: 1 });
  assert.deepEqual(await enterIn('one'), { answers: ['ok'], clicks: 1, ta: null });
});

test('a dangerous confirmation ignores Enter; onButton false keeps a dialog open', async () => {
  await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    window.answers = [];
    ui.confirmBox('Delete', 'Delete "x"?', { ok: 'Delete', danger: true }).then((v) => window.answers.push(v));
    await new Promise((r) => setTimeout(r, 50));`);
  await press(Key.ENTER);
  assert.deepEqual(await inPage('return [document.getElementById("modal-root").children.length, window.answers];'), [1, []]);
  await press(Key.ESCAPE);
  assert.deepEqual(await inPage('return window.answers;'), [false]);
  await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    window.answers = [];
    window.asked = 0;
    ui.modal({ title: 'Keep', body: ui.h('input', {}), buttons: [{ label: 'OK', value: 1, primary: true }],
      onButton: () => (++window.asked === 1 ? false : window.asked === 2 ? Promise.resolve(false) : true) })
      .then((v) => window.answers.push(v));
    await new Promise((r) => setTimeout(r, 50));`);
  await press(Key.ENTER);
  await press(Key.ENTER);
  assert.deepEqual(await inPage('return [window.asked, window.answers];'), [2, []]);
  await press(Key.ENTER);
  assert.deepEqual(await inPage('return window.answers;'), [1]);
});

test('a press inside the box released over the backdrop keeps the dialog', async () => {
  const box = await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    window.answers = [];
    ui.alertBox('Note', 'hello').then((v) => window.answers.push(v));
    await new Promise((r) => setTimeout(r, 50));
    const r = document.querySelector('.modal').getBoundingClientRect();
    return { x: r.left + 30, y: r.top + 40 };`);
  await session.actions({ async: true })
    .move({ x: Math.round(box.x), y: Math.round(box.y), origin: Origin.VIEWPORT }).press()
    .move({ x: 20, y: 20, origin: Origin.VIEWPORT, duration: 50 }).release().perform();
  await inPage(frames);
  assert.equal(await inPage('return document.getElementById("modal-root").children.length;'), 1);
  await click(20, 20);
  assert.deepEqual(await inPage('return window.answers;'), [null]);
});

test('menus: one at a time, 6 px inside the window, closed by Escape; toasts time out in order', async () => {
  const menu = await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    window.acted = 0;
    const items = [{ label: 'Copy', key: 'Ctrl+C', action: () => { window.acted++; } }, '-', { label: 'Off', disabled: true, action: () => { window.acted += 10; } }];
    ui.contextMenu(10, 10, items);
    const m = ui.contextMenu(innerWidth, innerHeight, items);
    const r = m.getBoundingClientRect();
    const off = m.querySelector('.dis').getBoundingClientRect();
    return { count: document.getElementById('menu-root').children.length, right: innerWidth - r.right,
             bottom: innerHeight - r.bottom, off: { x: off.left + 20, y: off.top + off.height / 2 }, inner: [innerWidth, innerHeight] };`);
  assert.deepEqual({ count: menu.count, right: menu.right, bottom: menu.bottom }, { count: 1, right: 6, bottom: 6 });
  await click(menu.off.x, menu.off.y);
  assert.deepEqual(await inPage('return [window.acted, document.getElementById("menu-root").children.length];'), [0, 1]);
  await press(Key.ESCAPE);
  assert.equal(await inPage('return document.getElementById("menu-root").children.length;'), 0);
  const toasts = await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    const long = ui.toast('first\\nsecond line');
    ui.toast('short', 'error', 1200);
    const oneLine = ui.toast('one line');
    const twoLines = long.offsetHeight > oneLine.offsetHeight;
    oneLine.remove();
    await new Promise((r) => setTimeout(r, 1500));
    return { twoLines, left: [...document.getElementById('toast-root').children].map((t) => t.textContent) };`);
  assert.deepEqual(toasts, { twoLines: true, left: ['first\nsecond line'] });
});

test('the style sheet: themes, selection over levels, view defaults, layers and scroll bars', async () => {
  await openView({ lines: ['2024-01-01 ERROR boom', ...Array.from({ length: 200 }, (_, i) => `ok ${i}`)] });
  const styles = await inPage(`
    const ui = { ...(await import('/view/dom.js')), ...(await import('/view/modal.js')), ...(await import('/view/menu.js')), ...(await import('/view/toasts.js')), ...(await import('/view/jsonhtml.js')) };
    const css = (el, p) => getComputedStyle(el)[p];
    const prop = (name) => getComputedStyle(document.body).getPropertyValue(name).trim();
    const { view } = window.t;
    view.scrollTo(0);
    view.select(0);
    ${frames}
    const row = view._pool[0].textRow;
    const out = { selected: [css(row, 'backgroundColor'), prop('--sel')], bar: view.scroller.offsetWidth - view.scroller.clientWidth };
    const bare = ui.h('div', { class: 'lv' });
    document.body.append(bare);
    out.defaults = [css(bare, 'fontSize'), css(bare, 'lineHeight')];
    bare.remove();
    const body = document.getElementById('details-body');
    document.getElementById('details').hidden = false;
    body.innerHTML = ui.jsonHtml({ k: 1, t: true });
    const token = (cls) => css(body.querySelector('.' + cls), 'color');
    out.dark = [prop('--bg'), prop('--bg2'), prop('--fg'), token('k'), token('b')];
    document.body.className = 'light no-sidebar';
    out.light = [prop('--bg'), prop('--bg2'), prop('--fg'), token('k'), token('b')];
    out.tabbarX = document.getElementById('tabbar').getBoundingClientRect().left;
    document.body.className = 'dark';
    document.getElementById('details').hidden = true;
    ui.modal({ title: 'x', body: 'y' });
    ui.contextMenu(5, 5, [{ label: 'a' }]);
    ui.toast('t');
    const overlay = document.getElementById('drop-overlay');
    overlay.hidden = false;
    out.layers = [css(document.querySelector('.modal-back'), 'zIndex'), css(document.querySelector('.menu'), 'zIndex'),
                  css(document.getElementById('toast-root'), 'zIndex'), css(overlay, 'zIndex')];
    overlay.hidden = true;
    document.querySelector('.modal-back').remove();
    ui.closeMenu();
    return out;`);
  assert.equal(styles.selected[0], styles.selected[1]);
  assert.equal(styles.bar, 12);
  assert.deepEqual(styles.defaults, ['12.5px', '19px']);
  assert.deepEqual(styles.dark, ['#14161a', '#1b1e23', '#d7dae0', 'rgb(121, 192, 255)', 'rgb(255, 123, 114)']);
  assert.deepEqual(styles.light, ['#ffffff', '#f6f7f9', '#1f2328', 'rgb(5, 80, 174)', 'rgb(255, 123, 114)']);
  assert.equal(styles.tabbarX, 0);
  assert.deepEqual(styles.layers, ['100', '200', '300', '400']);
});

test('screenshots of both themes for a person to look at', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const lines = [];
  const words = ['INFO', 'DEBUG', 'WARN', 'ERROR', 'INFO', 'TRACE'];
  for (let i = 0; i < 400; i++) {
    lines.push(`2024-05-01T10:${String(i % 60).padStart(2, '0')}:00Z ${words[i % words.length]} [main] com.example.Service - message ${i} user=alice path=/opt/app/logs/app.log`);
    if (i % 40 === 3) lines.push('java.lang.IllegalStateException: boom', '\tat com.example.Foo.bar(Foo.java:42)');
  }
  await openView({ lines });
  for (const theme of ['dark', 'light']) {
    await inPage(`
      const { compileRules, compilePattern } = await import('/model/rules.js');
      const { defaultRules } = await import('/model/presets.js');
      const { Bookmarks } = await import('/model/bookmarks.js');
      const { view } = window.t;
      const rules = compileRules(defaultRules());
      const search = compilePattern({ pattern: 'alice' });
      const bookmarks = window.t.bookmarks ??= new Bookmarks();
      view.opts.getRules = () => rules;
      view.opts.getSearch = () => search;
      view.opts.getBookmarks = () => bookmarks;
      document.body.className = args[0];
      view.select(window.t.store.viewId(view.top + 5));
      const marked = window.t.store.viewId(view.top + 2);
      if (!bookmarks.has(marked)) bookmarks.toggle(marked);
      view.invalidate();
      ${frames}
      await new Promise((r) => setTimeout(r, 800));`, theme);
    const file = join(SHOTS, `page-view-${theme}.png`);
    // The X server's picture rather than the driver's: WebKit's snapshot can stall on a busy machine.
    execFileSync('import', ['-window', 'root', file], { timeout: 30000 });
    console.log(`screenshot: ${file}`);
  }
  await inPage(`document.body.className = 'dark';`);
});
