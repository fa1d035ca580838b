// A real X11 drag of a file onto the window reaches the page with the file's path, and the web
// view does not navigate to the file.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, waitFor, windowGeometry, xdotool } from './support/app.js';
import { startDriver, openSession, programPid, killProgram } from './support/webdriver.js';

const home = makeHome();
const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
  home.remove();
});

function startDragSource(x, y, files) {
  const child = spawn('/usr/bin/python3', [new URL('./support/drag_source.py', import.meta.url).pathname, x, y, ...files], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  cleanups.push(() => { try { process.kill(child.pid, 'SIGKILL'); } catch { /* gone */ } });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => { if (String(chunk).includes('ready')) resolve(child); });
    child.on('exit', (code) => reject(new Error(`the drag source ended with ${code}`)));
    setTimeout(() => reject(new Error('the drag source did not start')), 10000);
  });
}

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

  await startDragSource(1650, 100, [file]);
  xdotool('mousemove', '--sync', 1750, 150);
  xdotool('mousedown', 1);
  for (let step = 1; step <= 10; step++) {
    xdotool('mousemove', '--sync', 1750 - step * 100, 150 + step * 30);
    await sleep(50);
  }
  xdotool('mousemove', '--sync', window.x + 600, window.y + 400);
  await sleep(200);
  xdotool('mouseup', 1);

  const drags = await waitFor(async () => {
    const seen = await session.executeScript('return window.__drags');
    return seen.some((event) => event.type === 'drop') && seen;
  }, { timeout: 10000, what: 'the drop' });
  const types = drags.map((event) => event.type);
  assert.equal(types[0], 'enter');
  assert.ok(types.includes('over'));
  assert.ok(types.indexOf('leave') < types.indexOf('drop'));
  assert.deepEqual(drags.find((event) => event.type === 'drop').paths, [file]);
  await sleep(300);
  assert.equal(await session.executeScript('return location.href'), 'velmora://app/index.html');
  assert.equal(await session.executeScript('return window.__domDrops'), 0);
});
