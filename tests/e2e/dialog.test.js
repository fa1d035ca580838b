// The native save dialog, answered with real keys: a typed path writes exactly the text; Escape
// answers null and writes nothing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, writeScript, launch, exitCode, jsLines, waitFor, visibleWindows, xdotool } from './support/app.js';

const home = makeHome();
after(() => home.remove());

const exportCall = (text) => `window.__VELMORA_HOST__.invoke('call', { ch: 'file:export', args: ['velmora.log', ${JSON.stringify(text)}] })`;

async function answerDialog(keys) {
  const [dialog] = await waitFor(() => { const found = visibleWindows('^Save File$'); return found.length && found; },
    { timeout: 30000, what: 'the save dialog' });
  await sleep(500);
  xdotool('windowfocus', '--sync', dialog);
  for (const step of keys) {
    if (step.type) xdotool('type', '--delay', '20', step.type);
    else xdotool('key', step.key);
    await sleep(200);
  }
}

test('a path typed into the save dialog receives exactly the text; Escape writes nothing', async () => {
  const target = join(home.dir, 'exported.log');
  const run = launch({ home, env: { VELMORA_DEVSCRIPT: writeScript(home, [{ wait: 0, js: exportCall('a\nb') }, { wait: 20000 }]), VELMORA_KEEP: '1' } });
  try {
    await answerDialog([{ key: 'ctrl+a' }, { type: target }, { key: 'Return' }]);
    const [answer] = await waitFor(() => { const js = jsLines(run); return js.length && js; }, { timeout: 20000, what: 'the answer' });
    assert.equal(answer, target);
    assert.deepEqual(readFileSync(target), Buffer.from('a\nb'));
  } finally {
    await run.stop();
  }

  const cancelled = launch({ home, env: { VELMORA_DEVSCRIPT: writeScript(home, [{ wait: 0, js: exportCall('x') }, { wait: 20000 }]), VELMORA_KEEP: '1' } });
  try {
    await answerDialog([{ key: 'Escape' }]);
    const [answer] = await waitFor(() => { const js = jsLines(cancelled); return js.length && js; }, { timeout: 20000, what: 'the answer' });
    assert.equal(answer, 'null');
    assert.equal(existsSync(join(home.dir, 'velmora.log')), false);
    process.kill(cancelled.pid, 'SIGTERM');
    assert.equal(await exitCode(cancelled, 15000), 0);
  } finally {
    await cancelled.stop();
  }
});
