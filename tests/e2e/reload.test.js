// The bridge across a slow call and across a reload of the page: answers are not serialised
// behind each other, and a reload leaves no source of the old page running.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { makeRig, startProgram, pause } from './support/rig.js';
import { answerNativeDialog, waitFor } from './support/app.js';

const rig = makeRig();
let app;

before(async () => {
  // The reloaded page must not start the saved session's sources again.
  rig.writeSettings({ ui: { restoreSession: false } });
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

// Processes whose command line holds the marker, this test's own pgrep aside.
function processesWith(marker) {
  try {
    return execFileSync('pgrep', ['-f', marker], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

test('a call waiting on a native dialog does not hold back a later call', async () => {
  await app.exec(`
    window.__order = [];
    window.api.call('dialog:openFiles').then(() => window.__order.push('dialog'), () => window.__order.push('dialog'));
    window.api.call('settings:get').then(() => window.__order.push('settings'));`);
  await app.until('return window.__order.includes("settings")', 'the settings answer');
  assert.deepEqual(await app.exec('return window.__order'), ['settings']);
  await answerNativeDialog('Open Files', [{ key: 'Escape' }], 10000);
  await app.until('return window.__order.length === 2', 'the cancelled dialog\'s answer');
  assert.deepEqual(await app.exec('return window.__order'), ['settings', 'dialog']);
});

test('a reload stops the old page\'s sources: no process stays and no line arrives', async () => {
  const marker = `velmora-reload-${process.pid}`;
  await app.run('await app.openSpecs([{ kind: "command", host: "local", label: "ticks", command: arguments[0] }])',
    `while :; do echo tick ${marker}; sleep 0.1; done`);
  await app.until('return app.active && app.active.store.size > 2', 'the ticking source\'s lines', 10000);
  assert.ok(processesWith(marker).length > 0, 'the command runs');

  const oldIds = await app.exec('return app.tabs.flatMap((t) => t.specs.map((s) => s.id))');

  await app.exec('location.reload()');
  await app.until('return !!(window.app && Array.isArray(window.app.tabs) && window.app.settings)', 'the page after the reload', 30000);
  await app.exec('window.__seen = []; window.api.onLines((batch) => window.__seen.push(batch.id));');
  await waitFor(() => processesWith(marker).length === 0, { timeout: 10000, what: 'the command to stop' });
  await pause(1000);
  const seen = await app.exec('return window.__seen');
  assert.deepEqual(seen.filter((id) => oldIds.includes(id)), [], 'no line of the old page\'s source');
});
