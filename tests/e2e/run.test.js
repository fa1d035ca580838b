// scripts/run's no-display path: its development script opens the bundled sample log in the real
// window, waits for the rows and takes the screenshot.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, launch, exitCode, jsLines, imageSize } from './support/app.js';

const home = makeHome();
after(() => home.remove());

const root = new URL('../../', import.meta.url).pathname;
const sample = join(root, 'scripts/sample.log');

test('the sample log opens in a live tab and the screenshot is taken', async (t) => {
  const shot = join(home.dir, 'screenshot.png');
  const script = join(home.dir, 'sample-script.json');
  execFileSync('node', [join(root, 'scripts/sample-script.mjs'), sample, shot, script]);
  const run = launch({ home, env: { VELMORA_DEVSCRIPT: script } });
  assert.equal(await exitCode(run, 90000), 0, run.stderr);
  const [opened, rows] = jsLines(run);
  assert.equal(opened, 'opened the sample log');
  assert.ok(run.lines.includes(`[shot] ${shot}`));
  assert.ok(existsSync(shot));
  assert.ok(imageSize(shot).width >= 1400);
  const lines = readFileSync(sample, 'utf8').trimEnd().split('\n').length;
  assert.match(rows, new RegExp(`^${lines} lines · [1-9]\\d* errors · [1-9]\\d* warnings \\| 1/1 source live$`));
  return undefined;
});
