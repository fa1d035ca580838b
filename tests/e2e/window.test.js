// The window "main": first size, minimum, and its size and state kept between runs.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, launch, exitCode, waitFor, windowGeometry, xdotool } from './support/app.js';

const homes = [];
after(() => homes.forEach((home) => home.remove()));
const newHome = () => { const home = makeHome(); homes.push(home); return home; };

async function started(home) {
  const run = launch({ home });
  const geometry = await waitFor(() => windowGeometry(run.pid), { what: 'the window' });
  return { run, geometry };
}

async function stopped(run) {
  process.kill(run.pid, 'SIGTERM');
  return exitCode(run, 15000);
}

test('the first start is 1400 x 900 and the window cannot be made smaller than 800 x 500', async () => {
  const home = newHome();
  const { run, geometry } = await started(home);
  try {
    xdotool('windowsize', geometry.id, 600, 400);
    const header = geometry.height - 900;
    // GTK answers the request with its own minimum; wait for that answer, bounded.
    const small = await waitFor(() => {
      const now = windowGeometry(run.pid);
      return now && now.width >= 800 && now.height >= 500 + header && now;
    }, { timeout: 10000, what: 'the minimum size' }).catch(() => windowGeometry(run.pid));
    assert.ok(geometry.width >= 1400 && geometry.width <= 1410, `width ${geometry.width}`);
    assert.ok(header >= 0 && header < 80, `header ${header}`);
    assert.ok(small.width >= 800 && small.height >= 500 + header, JSON.stringify(small));
  } finally {
    assert.equal(await stopped(run), 0);
  }
});

test('a resized window comes back at the same size on the next start', async () => {
  const home = newHome();
  const first = await started(home);
  xdotool('windowsize', '--sync', first.geometry.id, 1100, 760);
  await sleep(500);
  const resized = windowGeometry(first.run.pid);
  assert.equal(await stopped(first.run), 0);
  const saved = JSON.parse(readFileSync(join(home.dataFolder, '.window-state.json'), 'utf8'));
  assert.equal(saved.maximized, false);

  const second = await started(home);
  try {
    assert.equal(second.geometry.width, resized.width);
    assert.equal(second.geometry.height, resized.height);
  } finally {
    assert.equal(await stopped(second.run), 0);
  }
});

test('a corrupt or unreachable saved state gives a normal, visible window', async () => {
  for (const text of ['{"width": 1000, "height"', JSON.stringify({ width: 900, height: 600, x: 5000, y: 4000 })]) {
    const home = newHome();
    mkdirSync(home.dataFolder, { recursive: true });
    writeFileSync(join(home.dataFolder, '.window-state.json'), text);
    const { run, geometry } = await started(home);
    try {
      assert.ok(geometry.x < 1920 - 200 && geometry.y < 1080 - 40, JSON.stringify(geometry));
      assert.ok(geometry.width >= 900, JSON.stringify(geometry));
    } finally {
      assert.equal(await stopped(run), 0);
    }
  }
});

test('SIGTERM tells the page "window:closing" and waits for the calls it makes before closing', async () => {
  const home = newHome();
  const listen = `(window.__VELMORA_HOST__.listen('window:closing', (payload) => {
    window.__VELMORA_HOST__.invoke('call', { ch: 'settings:patch', args: [{ session: { tabs: [], active: 7, closing: payload } }] });
  }), 'listening')`;
  const script = join(home.dir, 'listen.json');
  writeFileSync(script, JSON.stringify([{ wait: 0, js: listen }]));
  const run = launch({ home, env: { VELMORA_DEVSCRIPT: script, VELMORA_KEEP: '1' } });
  await waitFor(() => run.lines.includes('[js] listening'), { timeout: 30000, what: 'the listener' });
  assert.equal(await stopped(run), 0);
  const settings = JSON.parse(readFileSync(join(home.dataFolder, 'settings.json'), 'utf8'));
  assert.deepEqual(settings.session, { tabs: [], active: 7, closing: null });
  assert.ok(JSON.parse(readFileSync(join(home.dataFolder, '.window-state.json'), 'utf8')).width >= 800);
});
