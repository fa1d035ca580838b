// A restored session in the real program: the sources of its tabs read their files again, and
// the errors in those lines are not new ones; an error written after the user looked is.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { texts, click } from './support/page.js';
import { fileSpec } from '../../src/model/tabmodel.js';

const rig = makeRig();
let app;

after(async () => {
  await app?.quit();
  rig.remove();
});

const ERRORS = Array.from({ length: 120 }, (_, i) => `2026-11-05 09:00:${String(i % 60).padStart(2, '0')} ERROR failure ${i}`).join('\n');

test('restored tabs show no new-error badge for their restored lines; a later error counts', async () => {
  const paths = ['one.log', 'two.log', 'three.log'].map((name) => rig.log(name, `${ERRORS}\n`));
  const saved = (path) => ({ name: '', specs: [fileSpec(path, 100000)], filter: null, search: null, json: false, group: true, wrap: false });
  rig.writeSettings({ session: { active: 0, tabs: paths.map(saved) } });
  app = await startProgram(rig);
  await app.until('return app.tabs.length === 3 && app.tabs.every((t) => t.store.size === 120)', 'the restored lines', 30000);
  await app.until('return app.tabs.every((t) => Object.values(t.status).every((s) => s.state === "streaming"))', 'the files followed', 30000);
  // The strip is drawn again in the frame after the lines.
  await app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  assert.deepEqual(await texts(app, '#tabs .tab .badge'), []);
  // Looked at once, the second tab counts what comes after.
  await click(app, '#tabs .tab', 1);
  await click(app, '#tabs .tab', 0);
  rig.append(paths[1], '2026-11-05 10:00:00 ERROR a new failure\n');
  await app.until('return document.querySelectorAll("#tabs .tab")[1].querySelector(".badge")?.textContent === "1"', 'the badge of the new error', 15000);
  assert.deepEqual(await texts(app, '#tabs .tab .badge'), ['1']);
});
