// Journeys through what the user aims at in the real window: Ctrl+C after a Shift+click, the tab
// strip keeping the active tab in sight, readable text in both themes, controls that keep their
// place, the open-source dialog's focus and Ctrl+Enter, the menus under their buttons, and the
// connection manager's list and form.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Origin } from 'selenium-webdriver';
import { makeRig, startProgram } from './support/rig.js';
import {
  stopWithRig, until as untilIn, untilToast as untilToastIn, clearToasts as clearToastsIn,
} from './support/logs.js';
import {
  Key, texts, click, press, typeText, menuItem, modalCount,
} from './support/page.js';

const rig = makeRig();
let app;

// Lines with a timestamp, a level, an address and a marker, so the built-in rules colour them.
const LINES = [
  '2026-11-05T10:00:00.000Z INFO  [main] started on 10.0.0.7:8080 after 1500 ms',
  '2026-11-05T10:00:01.000Z WARN  [pool] pool at 80% capacity',
  '2026-11-05T10:00:02.000Z ERROR [worker-3] request failed',
  '\tat com.example.pay.Client.charge(Client.java:42)',
  '2026-11-05T10:00:03.000Z DEBUG [main] reading configuration',
  '2026-11-05T10:00:04.000Z TRACE [main] entering loop',
  '2026-11-05T10:00:05.000Z INFO  [main] a line long enough to be cut by a click in its middle',
  '2026-11-05T10:00:06.000Z INFO  [main] another line long enough to be cut by a click in its middle',
];

before(async () => {
  app = await startProgram(rig);
});

after(() => stopWithRig(app, rig));

const until = (...args) => untilIn(app, ...args);
const untilToast = (text) => untilToastIn(app, text);
const clearToasts = () => clearToastsIn(app);
const clipboard = () => app.run('return await navigator.clipboard.readText()');

async function openTab(label, lines = LINES, command = 'true') {
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: arguments[1], label: arguments[0] }])", label, command);
  const tab = await app.exec('return app.tabs.length - 1');
  if (lines.length) {
    await app.lines(tab, 0, lines);
    await until('return app.active.store.size === arguments[0]', `the lines of ${label}`, lines.length);
    await until('return document.querySelectorAll(".lv-g:not([style*=none])").length === arguments[0]', `the rows of ${label}`, lines.length);
  }
  return tab;
}

// The viewport point of character `col` in the row of line `id`.
const pointAt = (id, col) => app.exec(`const view = app.active.view;
  const g = [...document.querySelectorAll('.lv-g')].find((e) => e.style.display !== 'none' && e.querySelector('.ln').textContent === String(arguments[0] + 1));
  const row = g.getBoundingClientRect();
  const text = view.text.getBoundingClientRect();
  return { x: Math.round(text.left + 8 + (arguments[1] + 0.5) * view.charW), y: Math.round(row.top + row.height / 2) };`, id, col);

async function clickAt({ x, y }, shift = false) {
  // A held modifier reaches the pointer only when it was pressed in an earlier action chain.
  if (shift) await app.session.actions({ async: true }).keyDown(Key.SHIFT).perform();
  await app.session.actions({ async: true }).move({ origin: Origin.VIEWPORT, x, y }).press().release().perform();
  if (shift) await app.session.actions({ async: true }).keyUp(Key.SHIFT).perform();
}

test('Ctrl+C after a click and a Shift+click three lines below copies the four lines whole', async () => {
  await openTab('copy');
  await clickAt(await pointAt(3, 2));
  await clickAt(await pointAt(6, 20), true);
  await until('return document.querySelector("#st-main").textContent.includes("· 4 selected")', 'four selected');
  await clearToasts();
  await press(app, Key.CONTROL, 'c');
  await untilToast('Copied 4 line(s)');
  assert.equal(await clipboard(), LINES.slice(3, 7).join('\n'));
  // A piece of one line is still copied as it is.
  const at = await pointAt(1, 32);
  await app.session.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: at.x, y: at.y }).doubleClick().perform();
  await until('return app.active.view.getSelectedText() === "pool"', 'the word selected');
  await clearToasts();
  await press(app, Key.CONTROL, 'c');
  await untilToast('Copied 4 characters');
  assert.equal(await clipboard(), 'pool');
});

// Where the active tab lies against the visible part of the strip.
const activeTabPlace = () => app.exec(`const strip = document.querySelector('#tabs').getBoundingClientRect();
  const r = document.querySelector('#tabs .tab.active').getBoundingClientRect();
  return { inside: r.left >= strip.left - 0.5 && r.right <= strip.right + 0.5, scroll: document.querySelector('#tabs').scrollLeft };`);

test('the active tab is always in sight: a new tab, Ctrl+Tab, and the wheel scrolls the strip', async () => {
  for (let i = 0; i < 14; i++) await openTab(`a-rather-long-tab-name-${i}.log`, []);
  assert.equal(await app.exec('const s = document.querySelector("#tabs"); return s.scrollWidth > s.clientWidth'), true, 'the strip overflows');
  assert.equal((await activeTabPlace()).inside, true, 'the new tab');
  await app.exec('document.activeElement?.blur()');
  await press(app, Key.CONTROL, Key.TAB);
  assert.equal(await app.exec('return app.tabs.indexOf(app.active)'), 0);
  const first = await activeTabPlace();
  assert.equal(first.inside, true, 'the first tab after Ctrl+Tab');
  const strip = await app.session.findElement({ css: '#tabs' });
  await app.session.actions({ async: true }).scroll(0, 0, 0, 300, strip).perform();
  await until('return document.querySelector("#tabs").scrollLeft > arguments[0]', 'the strip scrolled by the wheel', first.scroll);
  await press(app, Key.CONTROL, Key.SHIFT, Key.TAB);
  assert.equal((await activeTabPlace()).inside, true, 'the last tab after Ctrl+Shift+Tab');
  await app.exec('for (const t of [...app.tabs].slice(1)) document.querySelectorAll("#tabs .tab .x")[1].click()');
  await until('return app.tabs.length === 1', 'the other tabs closed');
});

// Every text the view, the bars and the side bar draw, with its colour and the colour it is
// drawn on (the backgrounds under it composed), from computed styles.
const TEXTS = `
  const parse = (c) => { const m = c.match(/[\\d.]+/g).map(Number); return { r: m[0], g: m[1], b: m[2], a: m.length > 3 ? m[3] : 1 }; };
  const under = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c.a > 0) layers.push(c);
      if (c.a >= 1) break;
    }
    let bg = { r: 255, g: 255, b: 255 };
    for (const c of layers.reverse()) bg = { r: c.r * c.a + bg.r * (1 - c.a), g: c.g * c.a + bg.g * (1 - c.a), b: c.b * c.a + bg.b * (1 - c.a) };
    return bg;
  };
  const picks = [
    ['.lv-r span[style*="color"]', 'rule'], ['.lv-r', 'row'], ['.lv-g .ln', 'line number'],
    ['.lvbtn.on b', 'level'], ['.lvbtn.on .n', 'level count'], ['#statusbar', 'status'], ['#statusbar b', 'status number'],
    ['#statusbar .e', 'status errors'], ['#statusbar .w', 'status warnings'], ['.side-title', 'side title'],
    ['#s-count', 'search count'], ['.tab .name', 'tab'],
  ];
  const out = [];
  for (const [css, what] of picks) {
    for (const el of document.querySelectorAll(css)) {
      if (!el.textContent.trim() || !el.getClientRects().length || el.closest('[hidden]')) continue;
      out.push({ what, text: el.textContent.slice(0, 30), fg: parse(getComputedStyle(el).color), bg: under(el) });
    }
  }
  return out;`;

function ratio(a, b) {
  const lum = ({ r, g, b: bl }) => [r, g, bl].map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }).reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  const [x, y] = [lum(a), lum(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

test('every text reaches 4.5:1 against its background in the light and the dark theme', async () => {
  await openTab('colours');
  for (const theme of ['light', 'dark']) {
    await app.run('await app.saveSettings((s) => ({ ui: { ...s.ui, theme: arguments[0] } })); app.applyUi();', theme);
    await until('return document.body.classList.contains(arguments[0]) && document.querySelectorAll(".lv-r span[style*=color]").length > 0', `the ${theme} theme drawn`, theme);
    await app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    const seen = await app.exec(TEXTS);
    assert.ok(seen.filter((t) => t.what === 'rule').length >= 5, `rule colours drawn in ${theme}`);
    const low = seen.map((t) => ({ ...t, ratio: ratio(t.fg, t.bg) })).filter((t) => t.ratio < 4.5)
      .map((t) => `${t.what} "${t.text}" ${t.ratio.toFixed(2)}:1`);
    assert.deepEqual([...new Set(low)], [], `the ${theme} theme`);
  }
});

// The places of the controls the user aims at, and whether each is what a click at its centre
// reaches.
const places = (ids) => app.exec(`return arguments[0].map((id) => {
  const el = document.getElementById(id);
  const r = el.getBoundingClientRect();
  const reached = el.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));
  return [id, Math.round(r.left), Math.round(r.top), Math.round(r.width), reached]; })`, ids);

test('the filter bar\'s controls keep their place as chips come and go and the time range changes', async () => {
  const ids = ['f-time', 'f-all', 'f-presets', 'f-save', 'f-clear', 'f-text', 'f-regex', 'f-case'];
  const before = await places(ids);
  assert.deepEqual(before.filter((p) => !p[4]).map((p) => p[0]), [], 'every control can be clicked');
  await app.exec(`for (let i = 0; i < 12; i++) app.active.filter.includes.push({ pattern: 'pattern number ' + i, regex: false, caseSensitive: false, enabled: true });
    app.renderFilterBar(); app.applyFilter();`);
  await until('return document.querySelectorAll("#filter-chips .fchip").length === 12', 'the chips');
  assert.deepEqual(await places(ids), before, 'with twelve chips');
  await click(app, '#f-time');
  await (await menuItem(app, 'Last 15 minutes')).click();
  await until('return document.querySelector("#f-time").textContent === "Last 15 min"', 'the range');
  assert.deepEqual(await places(ids), before, 'with a time range');
  await click(app, '#f-clear');
  await until('return app.active.filter.includes.length === 0 && !app.active.filter.time', 'the filter cleared');
  assert.deepEqual(await places(ids), before, 'after Clear');
});

test('the toolbar stays one row with two sources', async () => {
  const rowOf = () => app.exec(`const bar = document.querySelector('#toolbar');
    return { height: bar.getBoundingClientRect().height, tops: [...bar.querySelectorAll(':scope > button')].map((b) => Math.round(b.getBoundingClientRect().top)) };`);
  const one = await rowOf();
  const long = 'a-source-with-a-very-long-name-that-takes-room';
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'echo up; exec sleep 600', label: arguments[0] + '-1' }, { kind: 'command', host: 'local', command: 'echo up; exec sleep 600', label: arguments[0] + '-2' }])", long);
  await until('return document.querySelectorAll("#source-chips .chip-src").length === 2', 'two chips');
  const two = await rowOf();
  assert.equal(new Set(two.tops).size, 1, `one row: ${two.tops}`);
  assert.equal(two.height, one.height);
  await app.exec('document.querySelector("#tabs .tab.active .x").click()');
});

test('a menu under a button holds back the button\'s tooltip and marks the active time range', async () => {
  for (const id of ['tb-export', 'f-time']) {
    const title = await app.exec('return document.getElementById(arguments[0]).title', id);
    await click(app, `#${id}`);
    await until('return document.querySelectorAll("#menu-root .mi").length > 0', `the menu of ${id}`);
    assert.equal(await app.exec('return document.getElementById(arguments[0]).getAttribute("title")', id), null, id);
    await press(app, Key.ESCAPE);
    assert.equal(await app.exec('return document.getElementById(arguments[0]).title', id), title, `${id} after the menu`);
  }
  const checked = async () => {
    await click(app, '#f-time');
    const labels = await texts(app, '#menu-root .mi.checked .label');
    await press(app, Key.ESCAPE);
    return labels;
  };
  assert.deepEqual(await checked(), ['Any time']);
  await click(app, '#f-time');
  await (await menuItem(app, 'Last 15 minutes')).click();
  assert.deepEqual(await checked(), ['Last 15 minutes']);
  await click(app, '#f-clear');
});

test('the open-source dialog: the paths take the focus on the remote panel; Ctrl+Enter opens from a text area', async () => {
  const host = await app.run(`app.applySettings(await window.api.call('ssh:save', { name: 'dev', host: '127.0.0.1', port: 1, username: 'u', auth: 'agent' }, {}));
    return app.settings.sshProfiles[0].id;`);
  await app.run("await app.openSpecs([{ kind: 'file', host: arguments[0], path: '/nowhere.log', label: 'nowhere.log', follow: true, tailLines: 10 }])", host);
  await app.exec('document.activeElement?.blur()');
  await press(app, Key.CONTROL, 't');
  await until('return document.querySelector("#modal-root .seg .on")?.dataset.kind === "remotefile"', 'the remote panel');
  await until('return document.activeElement?.tagName === "TEXTAREA"', 'the paths field focused');
  await typeText(app, '/var/log/typed.log');
  assert.equal(await app.exec('return document.activeElement.value'), '/var/log/typed.log');
  await press(app, Key.ESCAPE);
  for (const [kind, text, label] of [['localfile', rig.log('ctrl-enter.log', 'one\n'), 'ctrl-enter.log'], ['command', 'echo typed', 'echo typed']]) {
    const tabs = await app.exec('return app.tabs.length');
    await app.exec(`document.querySelector('#sidebar [data-open="${kind}"]').click()`);
    await until('return document.querySelector("#modal-root .seg .on")?.dataset.kind === arguments[0]', `the ${kind} panel`, kind);
    await app.exec('document.querySelector("#modal-root .src-panel textarea").focus()');
    await typeText(app, text);
    await press(app, Key.CONTROL, Key.ENTER);
    await until('return app.tabs.length === arguments[0] + 1', `the ${kind} tab`, tabs);
    assert.equal(await modalCount(app), 0);
    assert.equal(await app.exec('return app.active.specs[0].label'), label);
  }
});

test('Connections: "+ Add" beside its group, the saved placeholder whole, the heading after a save', async () => {
  await click(app, '#btn-connections');
  await until('return document.querySelector("#modal-root .modal-head")?.textContent === "Connections"', 'the dialog');
  const overlaps = await app.exec(`return [...document.querySelectorAll('#modal-root .list-pane .grp')].map((g) => {
    const add = g.querySelector('button').getBoundingClientRect();
    const next = g.nextElementSibling?.getBoundingClientRect();
    return !!next && add.bottom > next.top + 0.5;
  })`);
  assert.deepEqual(overlaps, [false, false]);
  await click(app, '#modal-root .list-pane .grp button');
  await app.exec(`for (const [name, value] of [['host', '127.0.0.2'], ['username', 'me'], ['password', 'pw']]) {
    const el = document.querySelector('#modal-root .conn-form [name="' + name + '"]'); el.value = value; el.dispatchEvent(new Event('input', { bubbles: true })); }`);
  assert.equal(await app.exec('return document.querySelector("#modal-root .conn-form h4").textContent'), 'New SSH host');
  await app.exec(`[...document.querySelectorAll('#modal-root .conn-buttons button')].find((b) => b.textContent === 'Save').click()`);
  await untilToast('Saved');
  assert.equal(await app.exec('return document.querySelector("#modal-root .conn-form h4").textContent'), 'Edit SSH host');
  await app.exec(`[...document.querySelectorAll('#modal-root .list-pane .it')].find((i) => i.textContent.startsWith('127.0.0.2')).click()`);
  const fit = await app.exec(`const input = document.querySelector('#modal-root .conn-form [name="password"]');
    const style = getComputedStyle(input);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = style.font;
    const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return { placeholder: input.placeholder, width: ctx.measureText(input.placeholder).width, room };`);
  assert.equal(fit.placeholder, '•••••••• (saved — leave empty to keep)');
  assert.ok(fit.width <= fit.room, `the placeholder needs ${fit.width} px, has ${fit.room}`);
  await press(app, Key.ESCAPE);
});
