// The session across restarts of the real program on one config folder: what is restored, what
// survives a window closed right after a change, and starts from odd settings files.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';
import { texts, visible, toasts } from './support/page.js';

const rig = makeRig();
const programs = [];
after(async () => {
  for (const p of programs) await p.quit();
  rig.remove();
});

async function start() {
  const program = await startProgram(rig);
  programs.push(program);
  return program;
}

const FROM = Date.UTC(2026, 10, 5, 9, 45);
const fileSpec = (path) => ({ kind: 'file', host: 'local', path, tailLines: 100, follow: true, label: path.split('/').pop() });
const tabFacts = 'return app.tabs.map((t) => ({ name: t.name, filter: t.filter, search: t.search, wrap: t.view.wrap, labels: t.specs.map((s) => s.label) }))';

const savedSession = () => {
  try {
    return rig.readSettings().session ?? null;
  } catch {
    return null;
  }
};

test('tabs, filters, search, wrapping and the active tab come back after a restart', async () => {
  const a = rig.log('a.log', 'x\n');
  const b = rig.log('b.log', 'y\n');
  let app = await start();
  await app.run(`
    const [a, b, from] = arguments;
    const spec = (path) => ({ kind: 'file', host: 'local', path, tailLines: 100, follow: true, label: path.split('/').pop() });
    const filter = { levels: null, includes: [{ pattern: 'boom', regex: false, caseSensitive: false }], excludes: [], includeMode: 'any', context: 0, time: { last: 15, from, to: null } };
    app.createTab({ name: 'first', specs: [spec(a)], filter, search: { text: 'timeout', regex: false, caseSensitive: false }, wrap: true });
    app.createTab({ specs: [spec(b)] });`, a, b, FROM);
  await waitFor(() => savedSession()?.tabs?.length === 2, { what: 'the saved session' });
  const before = await app.exec(tabFacts);
  assert.equal(savedSession().active, 1);
  await app.quit();
  programs.pop();

  app = await start();
  assert.deepEqual(await app.exec(tabFacts), before);
  assert.equal(before[0].filter.time.from, FROM);
  assert.equal(await app.exec('return app.tabs.indexOf(app.active)'), 1);
  assert.equal(await app.exec('return app.tabs[0].specs[0].id !== app.tabs[1].specs[0].id'), true);

  // Activation alone saves nothing.
  const text = JSON.stringify(savedSession());
  await app.exec('app.activateTab(app.tabs[0])');
  await sleep(1000);
  assert.equal(JSON.stringify(savedSession()), text);
  programs.pop();
  await app.quit();
});

test('a rename just before the window closes is saved', async () => {
  const app = await start();
  await app.exec('document.querySelector("#tabs .tab").dispatchEvent(new MouseEvent("dblclick", { bubbles: true }))');
  await app.exec(`
    const input = document.querySelector('#modal-root input');
    input.value = 'closing soon';
    [...document.querySelectorAll('#modal-root .modal-foot button')].find((b) => b.textContent === 'OK').click();`);
  assert.equal(await app.terminate(), true, 'the program ends by itself on SIGTERM');
  programs.pop();
  assert.equal(savedSession().tabs[0].name, 'closing soon');
  const again = await start();
  assert.deepEqual(await texts(again, '#tabs .tab .name'), ['closing soon', 'b.log']);
  programs.pop();
  await again.quit();
});

test('with restoreSession off the welcome screen shows and the saved session stays', async () => {
  const settings = rig.readSettings();
  const session = JSON.stringify(settings.session);
  rig.writeSettings({ ...settings, ui: { ...(settings.ui ?? {}), restoreSession: false } });
  const app = await start();
  assert.equal(await visible(app, '#welcome'), true);
  assert.equal(await app.exec('return app.tabs.length'), 0);
  // Closed as the desktop closes it: a session save still waiting would be written now.
  programs.pop();
  assert.equal(await app.terminate(), true, 'the program ends by itself on SIGTERM');
  assert.equal(JSON.stringify(rig.readSettings().session), session);
});

test('malformed rules and a malformed saved tab do not stop the start; the bad tab is kept', async () => {
  const good = fileSpec(rig.log('good.log', 'ok\n'));
  const bad = { name: 'bad', specs: 'not a list' };
  const settings = rig.readSettings();
  rig.writeSettings({
    ...settings,
    ui: { ...(settings.ui ?? {}), restoreSession: true },
    highlightRules: [1, null, { pattern: 5, fg: 'red;position:fixed' }],
    session: { active: -1, tabs: [{ name: '', specs: [good], filter: null, search: null, json: false, group: true, wrap: false }, bad] },
  });
  const app = await start();
  assert.deepEqual(await texts(app, '#tabs .tab .name'), ['good.log']);
  assert.equal(await app.exec('return app.tabs.indexOf(app.active)'), 0, 'active -1 gives the first tab');
  const messages = (await toasts(app)).filter((t) => t.error && t.text.startsWith('A saved tab could not be opened'));
  assert.equal(messages.length, 1);
  assert.equal(await app.exec('return app.rulesRaw.length'), 1);
  assert.equal(await app.exec('return app.rulesRaw[0].fg'), '');
  await app.exec('app.createTab({ name: "another" })');
  await waitFor(() => savedSession()?.tabs?.length === 3, { what: 'the next session save' });
  assert.deepEqual(savedSession().tabs[1], bad);
  assert.equal(savedSession().tabs[2].name, 'another');
  // Recorded from the page's first line on, the start included.
  assert.deepEqual(await app.exec('return window.__pageErrors'), []);
  programs.pop();
  await app.quit();
});

test('a partly failed restore activates the tab that was active and saves the failed tab where it stood', async () => {
  const bad = { name: 'bad', specs: [{ path: 'no kind' }] };
  const one = { name: '', specs: [fileSpec(rig.log('one.log', '1\n'))], filter: null, search: null };
  const two = { name: '', specs: [fileSpec(rig.log('two.log', '2\n'))], filter: null, search: null };
  const settings = rig.readSettings();
  rig.writeSettings({ ...settings, highlightRules: null, session: { active: 1, tabs: [bad, one, two] } });
  const app = await start();
  assert.deepEqual(await texts(app, '#tabs .tab .name'), ['one.log', 'two.log']);
  assert.equal(await app.exec('return app.tabs.indexOf(app.active)'), 0, 'one.log was active');
  await app.exec('app.createTab({ name: "three", activate: false })');
  await waitFor(() => savedSession()?.tabs?.length === 4, { what: 'the next session save' });
  const saved = savedSession();
  assert.deepEqual(saved.tabs.map((t) => t.name || t.specs[0].label), ['bad', 'one.log', 'two.log', 'three']);
  assert.deepEqual(saved.tabs[0], bad);
  assert.equal(saved.active, 1);
  programs.pop();
  await app.quit();
});
