// Icons in the real program: every screen's labels are free of symbols that need a font, every
// visible character has a glyph in an installed font, and the icons that stand in for the
// symbols are drawn. Words and tooltips stay as they were.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { makeRig, startProgram } from './support/rig.js';
import { click, modalButton, typeText, Key } from './support/page.js';

const rig = makeRig();
let app;

before(async () => {
  rig.writeSettings({
    sshProfiles: [{ id: 'ssh-1', name: 'box', host: '192.0.2.7', port: 22, username: 'ops', auth: 'agent' }],
    clusters: [{ id: 'cl-1', name: 'dev', cli: 'oc', via: 'local', authMode: 'current' }],
    favorites: [{ name: 'saved', specs: [{ kind: 'file', host: 'local', path: '/tmp/x.log', label: 'x.log' }] }],
  });
  const a = rig.log('a.log', '2026-01-01 10:00:00 ERROR boom\n2026-01-01 10:00:01 INFO fine\n');
  const b = rig.log('b.log', '2026-01-01 10:00:02 WARN hmm\n');
  app = await startProgram(rig);
  await app.run('await app.openSpecs(arguments[0].map((path) => ({ kind: "file", host: "local", path, tailLines: 100, follow: false, label: path.split("/").pop() })), "merge")', [a, b]);
  await app.until('return app.active?.store.size === 3', 'the two files');
});

after(async () => {
  await app?.quit();
  rig.remove();
});

// Blocks whose characters are pictures drawn by a font, not letters: arrows, technical and
// geometric symbols, dingbats, emoji and the fullwidth forms.
const SYMBOL_BLOCKS = /[\u2190-\u21ff\u2300-\u23ff\u25a0-\u27bf\u27f0-\u27ff\u2900-\u29ff\u2b00-\u2bff\uff00-\uffef\u{1f000}-\u{1faff}]/u;

// Where a label is: controls, list items, headings. Prose (hints, messages, empty-list notes)
// may name a symbol in a sentence; it is still held to having a glyph.
const LABELS = 'button, option, label, th, .side-item, .tile, .tab, .chip-src, .fchip, .lvbtn, .mi, .grp, .it, h4, .modal-head';

// The visible texts of the page outside the log view: [text, is a label]. A select counts all its
// options, since opening it shows every one.
const screenTexts = () => app.exec(`
  const out = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!n.data.trim() || el.closest('.lv, script, style, option') || !el.getClientRects().length) continue;
    out.push([n.data, !!el.closest(arguments[0])]);
  }
  for (const s of document.querySelectorAll('select')) {
    if (s.getClientRects().length) for (const o of s.options) out.push([o.text, true]);
  }
  return out;`, LABELS);

const glyphCache = new Map();
function hasGlyph(ch) {
  const hex = ch.codePointAt(0).toString(16);
  if (!glyphCache.has(hex)) {
    glyphCache.set(hex, execFileSync('fc-list', [`:charset=${hex}`, 'family'], { encoding: 'utf8' }).trim() !== '');
  }
  return glyphCache.get(hex);
}

// Every icon on screen is an SVG drawing with a size.
const undrawnIcons = () => app.exec(`
  return [...document.querySelectorAll('.icon')].filter((i) => i.getClientRects().length)
    .filter((i) => { const r = i.querySelector('svg')?.getBoundingClientRect(); return !r || r.width < 8 || r.height < 8; })
    .map((i) => i.dataset.icon)`);

async function assertScreen(what) {
  const problems = [];
  for (const [text, label] of await screenTexts()) {
    for (const ch of new Set(text)) {
      if (ch.codePointAt(0) < 0x80) continue;
      if (!hasGlyph(ch)) problems.push(`"${ch}" (U+${ch.codePointAt(0).toString(16).toUpperCase()}) has no glyph, in "${text}"`);
      else if (label && SYMBOL_BLOCKS.test(ch)) problems.push(`the label "${text}" holds the symbol "${ch}"`);
    }
  }
  assert.deepEqual(problems, [], what);
  assert.deepEqual(await undrawnIcons(), [], `${what}: icons without a drawing`);
}

test('the main window: side bar, tab bar, tool bar, filter and search bars, chips', async () => {
  await app.exec('app.active.filter.includes.push({ pattern: "boom" }); app.active.filter.excludes.push({ pattern: "hmm" }); app.renderFilterBar(); app.applyFilter()');
  await assertScreen('the main window');
  const labels = await app.exec(`return ['btn-newtab', 'tb-group', 'tb-addsrc', 'tb-src', 'f-time', 'nav-next-err', 'nav-prev-bm'].map((id) => {
    const el = document.getElementById(id);
    return [id, el.textContent, el.title, [...el.querySelectorAll('.icon')].map((i) => i.dataset.icon).join()];
  })`);
  assert.deepEqual(labels, [
    ['btn-newtab', '', 'Open source (Ctrl+T)', 'plus'],
    ['tb-group', 'Group', 'Group multi-line entries such as stack traces', 'group'],
    ['tb-addsrc', 'Source', 'Add another source to this tab (merged)', 'plus'],
    ['tb-src', 'Sources', 'Show source column', 'sources'],
    ['f-time', 'Any time', 'Show only entries from a time range', 'clock'],
    ['nav-next-err', 'ERR', 'Next error (Ctrl+E)', 'next'],
    ['nav-prev-bm', '', 'Previous bookmark (Shift+F2)', 'prev,bookmark'],
  ]);
  assert.deepEqual(await app.exec('return [...document.querySelectorAll("#sidebar .side-btn")].map((b) => [b.textContent, b.querySelector(".icon").dataset.icon])'), [
    ['Local file…', 'file'], ['Remote file (SSH)…', 'remote'], ['Docker container…', 'container'],
    ['OpenShift / K8s pod…', 'cluster'], ['Command…', 'terminal'],
  ]);
  // The icons take the colour of the text around them, so they follow the theme.
  assert.equal(await app.exec('const b = document.getElementById("tb-group"); return getComputedStyle(b.querySelector("svg")).stroke === getComputedStyle(b).color'), true);
});

test('the open-source dialog on every panel', async () => {
  await click(app, '#btn-newtab');
  await app.until('return document.querySelector("#modal-root .seg")', 'the dialog');
  const kinds = await app.exec('return [...document.querySelectorAll("#modal-root .seg button")].map((b) => b.textContent)');
  assert.deepEqual(kinds, ['Local file', 'Remote file (SSH)', 'Docker', 'OpenShift / K8s', 'Command']);
  for (const kind of kinds) {
    await app.exec('[...document.querySelectorAll("#modal-root .seg button")].find((b) => b.textContent === arguments[0]).click()', kind);
    await assertScreen(`the panel ${kind}`);
  }
  await (await modalButton(app, 'Cancel')).click();
});

test('the connection manager, the rules editor, the advanced filter, settings and help', async () => {
  await click(app, '#btn-connections');
  await app.until('return document.querySelector("#modal-root .conn-form h4")', 'the connections');
  await assertScreen('the SSH form');
  await app.exec('[...document.querySelectorAll("#modal-root .list-pane .it")].find((i) => i.textContent.startsWith("dev")).click()');
  for (const mode of ['current', 'token', 'context']) {
    await app.exec('const s = document.querySelector("#modal-root [name=authMode]"); s.value = arguments[0]; s.dispatchEvent(new Event("change"))', mode);
    await assertScreen(`the cluster form, mode ${mode}`);
  }
  await (await modalButton(app, 'Done')).click();

  for (const [button, what] of [['#btn-rules', 'the rules editor'], ['#f-adv', 'the advanced filter'], ['#btn-settings', 'settings'], ['#btn-help', 'help']]) {
    await click(app, button);
    await app.until('return document.querySelectorAll("#modal-root .modal").length === 1', what);
    await assertScreen(what);
    await typeText(app, Key.ESCAPE);
    await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', `${what} to close`);
  }
});
