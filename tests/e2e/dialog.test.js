// The native save dialog, answered with real keys: a typed path writes exactly the text; Escape
// answers null and writes nothing.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, writeScript, launch, exitCode, jsLines, waitFor, answerNativeDialog } from './support/app.js';

const home = makeHome();
after(() => home.remove());

const exportCall = (text) => `window.__VELMORA_HOST__.invoke('call', { ch: 'file:export', args: ['velmora.log', ${JSON.stringify(text)}] })`;

const answerDialog = (keys) => answerNativeDialog('Save File', keys);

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
