// A real X11 drag of a file onto the window reaches the page with the file's path, and the web
// view does not navigate to the file.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, waitFor, windowGeometry } from './support/app.js';
import { dragFilesOnto } from './support/drag.js';
import { startDriver, openSession, programPid, killProgram } from './support/webdriver.js';

const home = makeHome();
const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  home.remove();
});

test('a dragged file arrives as enter, over, leave and drop with its path', async () => {
  const file = join(home.dir, 'my app.log');
  writeFileSync(file, 'line\n');
  const driver = await startDriver({ ...home.env, VELMORA_AUTOMATION: '1' });
  cleanups.push(() => driver.stop());
  const session = await openSession(driver);
  cleanups.push(async () => { try { await session.quit(); } catch { /* ended */ } killProgram(programPid()); });
  const pid = await waitFor(() => programPid(), { what: 'the program window' });
  const window = windowGeometry(pid);
  await session.executeScript(`
    window.__drags = [];
    window.__VELMORA_HOST__.onDragDrop((event) => window.__drags.push(event));
    window.__domDrops = 0;
    addEventListener('drop', () => { window.__domDrops += 1; });`);

  const source = await dragFilesOnto(window, [file]);
  cleanups.push(() => source.stop());

  const drags = await waitFor(async () => {
    const seen = await session.executeScript('return window.__drags');
    return seen.some((event) => event.type === 'drop') && seen;
  }, { timeout: 10000, what: 'the drop' });
  const types = drags.map((event) => event.type);
  assert.equal(types[0], 'enter');
  assert.ok(types.includes('over'));
  assert.ok(types.includes('leave'), 'a leave comes just before the drop');
  assert.ok(types.indexOf('leave') < types.indexOf('drop'));
  assert.deepEqual(drags.find((event) => event.type === 'drop').paths, [file]);
  await sleep(300);
  assert.equal(await session.executeScript('return location.href'), 'velmora://app/index.html');
  assert.equal(await session.executeScript('return window.__domDrops'), 0);
});
