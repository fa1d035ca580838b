// Quitting the real window while sources run: closed by SIGTERM with a pod watch on a token
// cluster, a command that ignores SIGTERM and a followed file, the program ends with 0 and
// leaves no process and no file holding the token behind.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, chmodSync, readdirSync, readFileSync, statSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeHome, writeScript, launch, exitCode, waitFor } from './support/app.js';

const FAKE_CLI = fileURLToPath(new URL('../fixtures/fake-cli', import.meta.url));
const TOKEN = 'sha256~quit-window-secret-token';
const SCENARIO = `
pod=""
for word in "$@"; do case "$word" in api-*) pod=$word;; esac; done
case "$*" in
  *" get pods "*) printf 'api-1 Running\\napi-2 Running\\n'; exit 0;;
  *" logs -f "*) i=0; while :; do echo "[pod/$pod/c] $i"; i=$((i+1)); sleep 0.1; done;;
esac
`;

const home = makeHome();
after(() => home.remove());

// The pids of this machine's processes whose command line holds `text`.
function processesNaming(text) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').includes(text)) found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

function filesHolding(folder, text) {
  const found = [];
  for (const entry of readdirSync(folder, { recursive: true })) {
    const path = join(folder, entry);
    try {
      if (statSync(path).isFile() && readFileSync(path, 'utf8').includes(text)) found.push(path);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) Z /);
  } catch {
    return false;
  }
};

test('SIGTERM with running sources ends with 0 and leaves no process and no token file', async () => {
  const bin = join(home.dir, 'bin');
  const cliDir = join(home.dir, 'cli');
  const runtimeDir = join(home.dir, 'run');
  for (const folder of [bin, cliDir, runtimeDir]) mkdirSync(folder, { recursive: true });
  chmodSync(runtimeDir, 0o700);
  for (const tool of ['docker', 'oc', 'kubectl']) symlinkSync(FAKE_CLI, join(bin, tool));
  writeFileSync(join(cliDir, 'scenario.sh'), SCENARIO);
  const log = join(home.dir, 'app.log');
  writeFileSync(log, 'first\n');
  const pidFile = join(home.dir, 'command.pid');

  // The comment marks the command's processes, so they can be found by their command line.
  const marker = `velmora-quit-${process.pid}-${Date.now()}`;
  const command = `trap '' TERM; echo $$ > ${pidFile}; while :; do sleep 1; done # ${marker}`;
  const start = `(async () => {
    const call = (ch, ...args) => window.__VELMORA_HOST__.invoke('call', { ch, args });
    const saved = await call('cluster:save', { name: 'prod', cli: 'oc', authMode: 'token', server: 'https://api.x:6443' },
                             { token: ${JSON.stringify(TOKEN)} });
    const id = saved.clusters.find((c) => c.name === 'prod').id;
    await call('src:start', { id: 'w', kind: 'k8s', clusterId: id, namespace: 'prod', selector: 'app=api' });
    await call('src:start', { id: 't', kind: 'command', command: ${JSON.stringify(command)} });
    await call('src:start', { id: 'f', kind: 'file', path: ${JSON.stringify(log)} });
    return 'started';
  })()`;
  const run = launch({
    home,
    env: {
      VELMORA_DEVSCRIPT: writeScript(home, [{ wait: 0, js: start }]),
      VELMORA_KEEP: '1',
      PATH: `${bin}:${process.env.PATH}`,
      FAKE_CLI_DIR: cliDir,
      XDG_RUNTIME_DIR: runtimeDir,
    },
  });
  const calls = () => {
    try {
      return readFileSync(join(cliDir, 'calls.jsonl'), 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    } catch {
      return [];
    }
  };
  try {
    await waitFor(() => run.lines.includes('[js] started'), { timeout: 60000, what: 'the sources to start' });
    await waitFor(() => calls().filter((c) => c.argv.includes('-f')).length === 2 && existsSync(pidFile),
      { timeout: 20000, what: 'both pod streams and the command' });
  } catch (error) {
    await run.stop();
    throw new Error(`${error.message}; output: ${run.lines.join('\n')}; stderr: ${run.stderr}`);
  }
  const kubeconfig = calls()[0].argv[1];
  assert.ok(existsSync(kubeconfig), kubeconfig);
  const commandPid = Number(readFileSync(pidFile, 'utf8'));

  // The wait ends with the program's exit; the bound only catches a program that never ends
  // (how soon it ends is the stop grace's business, not a race against this machine's load).
  process.kill(run.pid, 'SIGTERM');
  const code = await exitCode(run, 120000);
  assert.equal(code, 0, run.stderr);
  assert.doesNotMatch(run.stderr, /runtime error|AddressSanitizer|UndefinedBehaviorSanitizer/);

  assert.equal(alive(commandPid), false, 'the command ignores TERM and gets KILL');
  for (const call of calls()) assert.equal(alive(call.pid), false, JSON.stringify(call));
  assert.deepEqual(processesNaming(marker), []);
  assert.deepEqual(processesNaming(bin), [], 'no fake tool still runs');
  assert.equal(existsSync(kubeconfig), false);
  assert.deepEqual(filesHolding(runtimeDir, TOKEN), []);
  assert.deepEqual(filesHolding(join(home.dir, 'cache'), TOKEN), []);
  assert.deepEqual(filesHolding(join(home.dir, 'config'), TOKEN), []);
});
