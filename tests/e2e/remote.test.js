// A file on an SSH host in the real program: the password question, the lines of `tail -F` as the
// file grows, and a closed tab that leaves no remote tail behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';
import { Key, press, answerPrompt } from './support/page.js';
import { startSshd, SSHD_PASSWORD } from './support/sshd.js';

const rig = makeRig();
let app;
let sshd;

before(async () => {
  sshd = await startSshd();
  rig.writeSettings({
    sshProfiles: [{ id: 'ssh-0000cafe', name: 'loopback', host: '127.0.0.1', port: sshd.port, username: 'root', auth: 'password' }],
    knownHosts: { [sshd.hostPort]: sshd.fingerprint() },
  });
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  await sshd?.remove();
  rig.remove();
});

// Processes of this machine (the host is this machine) whose arguments name `needle`.
function processesNaming(needle) {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes(needle);
    } catch {
      return false;
    }
  });
}

const shownLines = () => app.exec('const s = app.active?.store; return s ? Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)) : []');

test('a remote file streams after the password question and stops with its tab', async () => {
  const path = rig.log("remote 'one'.log", 'old\nlast\n');
  await app.run('await app.openSpecs([arguments[0]])',
    { kind: 'file', host: 'ssh-0000cafe', path, tailLines: 1, follow: true, label: 'remote' });
  await app.until('return document.querySelector("#modal-root .modal-head")?.textContent === "SSH password"', 'the password question', 30000);
  await answerPrompt(app, SSHD_PASSWORD);
  await waitFor(async () => (await shownLines()).includes('last'), { timeout: 30000, what: 'the last line' });
  rig.append(path, 'new\n');
  await waitFor(async () => (await shownLines()).includes('new'), { timeout: 15000, what: 'the appended line' });
  assert.equal((await shownLines()).includes('old'), false, 'only the last line was asked for');
  assert.ok(processesNaming(path).length > 0);

  await press(app, Key.CONTROL, 'w');
  await app.until('return app.tabs.length === 0', 'the tab to close');
  await waitFor(() => processesNaming(path).length === 0, { timeout: 15000, what: 'the remote tail to end' });
});
