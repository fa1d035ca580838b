// Journeys about text that must neither freeze the page nor mislead: a saved highlight rule and a
// typed search whose expressions would backtrack for minutes, control characters shown as their
// escapes with clicks mapped by what the row draws, and a JSON message with a lone carriage return.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Origin } from 'selenium-webdriver';
import { makeRig, startProgram } from './support/rig.js';
import { click, typeText } from './support/page.js';

const rig = makeRig();
let app;

// Each of these would keep the page busy for many seconds on the lines below: an `until` in this
// journey (bounded at 10 s) would then not be answered.
const FREEZING_RULE = '(a+)+$';
const FREEZING_SEARCH = '(.*)*timeout';

const rule = (id, name, pattern, fg) => ({ id, name, pattern, regex: true, caseSensitive: false, scope: 'match', fg, bg: '', bold: false, italic: false, enabled: true });

before(async () => {
  rig.writeSettings({ highlightRules: [rule('r-slow', 'Greedy as', FREEZING_RULE, '#ff0000'), rule('r-ok', 'Done', 'done', '#00ff00')] });
  app = await startProgram(rig);
  await app.run("await app.openSpecs([{ kind: 'command', host: 'local', command: 'sleep 600', label: 'sample' }])");
});

after(async () => {
  await app?.quit();
  rig.remove();
});

test('a saved rule that would freeze the page is refused with its reason; the page paints and answers', async () => {
  const lines = Array.from({ length: 40 }, (_, i) => `${'a'.repeat(31)}! ${i} done`);
  await app.lines(0, 0, lines);
  await app.until('return app.active.store.size === 40 && document.querySelectorAll(".lv-r span").length > 0', 'the painted rows');
  assert.deepEqual(await app.exec('return [app.rules.matchRules.length, app.rulesRaw.length]'), [1, 2], 'only the harmless rule is in use');
  await click(app, '#btn-rules');
  await app.until('return document.querySelectorAll("#modal-root .rules-table tbody tr").length === 2', 'the rules editor');
  const field = await app.exec('const f = document.querySelector("#modal-root .rules-table tbody tr input.pattern"); return [f.value, f.classList.contains("bad"), f.title]');
  assert.equal(field[0], FREEZING_RULE);
  assert.equal(field[1], true);
  assert.match(field[2], /can take too long/);
  await app.exec('for (const b of document.querySelectorAll("#modal-root button")) if (b.textContent === "Cancel") b.click()');
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the editor closed');
});

test('a search typed as a freezing expression is refused, and says why', async () => {
  const lines = Array.from({ length: 300 }, (_, i) => `2026-11-05T10:00:00.000Z INFO request ${i} handled by worker ${i % 7} in good time`);
  const base = await app.exec('return app.active.store.size');
  await app.lines(0, 0, lines);
  await app.until('return app.active.store.size === arguments[0]', 'the 300 ordinary lines', 10000, base + lines.length);
  await click(app, '#s-regex');
  await click(app, '#s-text');
  await typeText(app, FREEZING_SEARCH);
  await app.until('return document.querySelector("#s-text").value === arguments[0] && app.active.search.text === arguments[0]', 'the typed search', 10000, FREEZING_SEARCH);
  const state = await app.until(`const f = document.querySelector("#s-text");
    return f.classList.contains("bad") && [app.active.compiledSearch, f.title]`, 'the refused search');
  assert.equal(state[0], null);
  assert.match(state[1], /can take too long/);
  await app.exec('const f = document.querySelector("#s-text"); f.value = ""; f.dispatchEvent(new Event("input"))');
  await click(app, '#s-regex');
});

// Where the row draws the character at `index` of line `id`: the middle of its box.
const drawnAt = (id, index) => app.exec(`
  const row = app.active.view._pool.find((p) => p.id === arguments[0]).textRow;
  const text = app.active.store.text(arguments[0]);
  // Row text nodes hold the line's characters in order; an escape's span holds its escape instead.
  let left = arguments[1];
  const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const inEscape = !!node.parentElement.closest('.cc');
    const length = inEscape ? 1 : node.length;
    if (left < length && !inEscape) {
      const range = document.createRange();
      range.setStart(node, left);
      range.setEnd(node, left + 1);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2, text };
    }
    left -= length;
  }
  return null;`, id, index);

test('control characters show as escapes, and a click lands on the character drawn under it', async () => {
  await app.exec('app.active.view.setFollow(true)');
  const base = await app.exec('return app.active.store.size');
  const lines = ['file \u202Etxt.exe here', 'e\u0301e\u0301e\u0301e\u0301 \u0000 ab cd', 'x\u0000\u0000\u0000 w\u0308o\u0308rd tail'];
  await app.lines(0, 0, lines);
  await app.until('return app.active.store.size === arguments[0] && app.active.view._pool.some((p) => p.id === arguments[0] - 1)', 'the lines on screen', 10000, base + lines.length);
  const cases = [[base + 1, lines[1].indexOf('ab') + 1, 'ab'], [base + 1, lines[1].indexOf('cd'), 'cd'], [base + 2, lines[2].indexOf('tail') + 2, 'tail']];
  for (const [id, index, word] of cases) {
    const at = await drawnAt(id, index);
    assert.ok(at, `the drawn position of ${word}`);
    await app.session.actions({ async: true }).move({ x: Math.round(at.x), y: Math.round(at.y), origin: Origin.VIEWPORT }).doubleClick().perform();
    await app.until('return app.active.view.getSelectedText() === arguments[0]', `the double-clicked word ${word}`, 10000, word);
    // Separate double clicks must not join into a triple one: apart by more than the double-click time.
    await app.session.actions({ async: true }).move({ x: 5, y: 5, origin: Origin.VIEWPORT }).perform();
    await app.exec('app.active.view.textSel = null; app.active.view.invalidate()');
    await new Promise((r) => setTimeout(r, 700));
  }
  const bidi = await app.exec('return app.active.view._pool.find((p) => p.id === arguments[0]).textRow.innerHTML', base);
  assert.equal(bidi, 'file <span class="cc">\\u202E</span>txt.exe here');
});

test('a lone carriage return in a JSON message shows as the line-break sign and the row keeps its height', async () => {
  await app.run(`const tab = app.createTab({ name: 'json', json: true, specs: [{ kind: 'command', host: 'local', command: 'sleep 600', label: 'json' }] });`);
  const tabIndex = await app.exec('return app.tabs.indexOf(app.active)');
  await app.lines(tabIndex, 0, ['{"level":"info","msg":"first\\rsecond"}', '{"level":"info","msg":"next"}']);
  await app.until('return app.active.store.size === 2 && app.active.view._pool.filter((p) => p.id >= 0).length === 2', 'the JSON rows');
  // The row's box has a fixed height; what it draws is measured, since a second line would be drawn
  // over the next row.
  const rows = await app.exec(`const v = app.active.view;
    const drawn = (row) => { const r = document.createRange(); r.selectNodeContents(row); return r.getBoundingClientRect().height; };
    return v._pool.filter((p) => p.id >= 0).sort((a, b) => a.id - b.id).map((p) => [p.textRow.textContent, drawn(p.textRow), v.lineH]);`);
  for (const [, height, lineH] of rows) assert.ok(height > 0 && height <= lineH, `drawn height ${height} in a row of ${lineH}`);
  assert.equal(rows[0][0], 'INFO first \u23CE second');
});

test('a filter expression that takes too long on its lines is switched off for the session with a message', async () => {
  // No nested repetition, so it passes the shape check; on these lines each test takes tens of
  // milliseconds, and the whole buffer would take seconds.
  const slow = '\\s*\\s*\\s*x';
  await app.run(`app.createTab({ name: 'slow', specs: [{ kind: 'command', host: 'local', command: 'sleep 600', label: 'slow' }] });`);
  const tabIndex = await app.exec('return app.tabs.indexOf(app.active)');
  await app.exec('document.querySelector("#toast-root").replaceChildren()');
  await app.lines(tabIndex, 0, Array.from({ length: 40 }, (_, i) => `${' '.repeat(150)}y ${i}`));
  await app.until('return app.active.store.size === 40', 'the lines');
  await app.exec('app.active.filter.includes.push({ pattern: arguments[0], regex: true, caseSensitive: false }); app.applyFilter()', slow);
  await app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent.startsWith("Filter error: This expression took too long"))',
    'the message that the filter expression is switched off', 60000);
  // Switched off, the expression counts as invalid: it hides nothing, and later tests do not run it.
  await app.until('return app.active.store.filter && app.active.store.filter.errors.length === 1 && app.active.store.viewLength() === 40', 'the filter without it', 30000);
});
