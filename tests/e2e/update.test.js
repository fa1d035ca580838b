// An update installed from a loopback HTTPS release server (a CA made for this run, reached
// through the development overrides of the test build): the program ends by itself once the
// installer runs, and like a close it lets the page save a session change still waiting.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';

const FIXTURES = fileURLToPath(new URL('../fixtures/update/', import.meta.url));
const INSTALLER = 'Velmora-9.9.9-linux-x86_64-setup.run';

const rig = makeRig();
let server = null;
after(() => {
  if (server && server.exitCode === null) server.kill('SIGTERM');
  rig.remove();
});

// Serves release 9.9.9 with the fixture installer (which reports to $MARKER when it runs).
async function startReleaseServer(folder) {
  mkdirSync(folder, { recursive: true });
  execFileSync(join(FIXTURES, 'make_test_ca.sh'), [folder]);
  const portFile = join(folder, 'port');
  const routes = join(folder, 'routes.json');
  writeFileSync(routes, '{}');
  server = spawn('python3', [join(FIXTURES, 'release_server.py'), '--cert', join(folder, 'server.pem'),
    '--key', join(folder, 'server.key'), '--routes', routes, '--log', join(folder, 'requests.log'),
    '--port-file', portFile, '--lifetime', '300'], { stdio: 'ignore' });
  const port = await waitFor(() => existsSync(portFile) && readFileSync(portFile, 'utf8'), { what: 'the release server' });
  const base = `https://127.0.0.1:${port}/release/velmora/`;
  const installer = join(FIXTURES, INSTALLER);
  const sha256 = createHash('sha256').update(readFileSync(installer)).digest('hex');
  const release = { version: '9.9.9', installer: base + INSTALLER, sha256: { [INSTALLER]: sha256 }, published: '2026-12-01T10:00:00Z' };
  writeFileSync(routes, JSON.stringify({
    '/release/velmora/latest.json': { body: JSON.stringify(release) },
    [`/release/velmora/${INSTALLER}`]: { file: installer },
  }));
  return { base, ca: join(folder, 'ca.pem') };
}

const savedTabs = () => {
  try {
    return (rig.readSettings().session?.tabs ?? []).map((tab) => tab.specs.map((spec) => spec.label));
  } catch {
    return [];
  }
};

test('an update ends the program only after the page saved a session change still waiting', async () => {
  const release = await startReleaseServer(join(rig.dir, 'release'));
  const marker = join(rig.dir, 'installer-ran');
  Object.assign(rig.env, { VELMORA_DEV_RELEASE_BASE_URL: release.base, VELMORA_DEV_CA_FILE: release.ca, MARKER: marker });
  const log = rig.log('pending.log', 'one line\n');
  const app = await startProgram(rig);
  let ended = false;
  try {
    // The tab opens the moment the install answers: its session save (800 ms later) is still
    // waiting when the program begins to end (400 ms later).
    await app.exec(`
      const path = arguments[0];
      const real = window.api.call;
      window.api.call = async (ch, ...args) => {
        const answer = await real(ch, ...args);
        if (ch === 'update:install') app.createTab({ specs: [{ kind: 'file', host: 'local', path, tailLines: 100, follow: true, label: 'pending.log' }] });
        return answer;
      };`, log);
    await app.exec('app.dialogs.settings()');
    const about = '#modal-root .form.settings';
    const press = (label) => app.exec(`[...document.querySelectorAll('#modal-root button')].find((b) => b.textContent === arguments[0]).click()`, label);
    // The dialog opens once the settings are read back, after the call above has returned.
    const check = `[...document.querySelectorAll('${about} button')].find((b) => b.textContent === 'Check for updates')`;
    await app.until(`return ${check} !== undefined`, 'the settings dialog');
    await app.exec(`${check}.click()`);
    await app.until(`return document.querySelector('${about} .update-status').textContent.startsWith('Version 9.9.9 is available')`, 'the found release', 20000);
    await press('Download and install…');
    await app.until('return document.querySelectorAll("#modal-root .modal").length === 2', 'the question');
    await app.exec(`[...document.querySelectorAll('#modal-root .modal-back:last-child button')].find((b) => b.textContent === 'Download and install').click()`);
    ended = await app.ended(20000);
  } finally {
    if (!ended) await app.quit();
  }
  assert.equal(ended, true, 'the program ends by itself after the update');
  await waitFor(() => existsSync(marker) && readFileSync(marker, 'utf8').includes('pid '), { what: 'the installer to run' });
  assert.deepEqual(savedTabs().at(-1), ['pending.log'], 'the waiting session change was saved before the end');
});
