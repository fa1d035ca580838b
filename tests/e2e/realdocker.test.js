// A container opened from the Docker panel of the real window, against a real Docker engine of
// the test's own (tests/fixtures/docker-engine): it is watched live while it is stopped and
// started again. A machine that cannot run the engine skips the test and says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeRig, startProgram } from './support/rig.js';
import { click, modalButton } from './support/page.js';

const ENGINE = new URL('../fixtures/docker-engine', import.meta.url).pathname;
const engineParent = mkdtempSync(join(tmpdir(), 'velmora-engine-'));
// The engine's cgroup is named after this folder: unique, so that two runs side by side keep apart.
const engineDir = join(engineParent, `engine-${process.pid}`);
const address = `unix://${engineDir}/docker.sock`;
const docker = (...args) => {
  const run = spawnSync('/usr/bin/docker', args, { env: { ...process.env, DOCKER_HOST: address }, encoding: 'utf8' });
  assert.equal(run.status, 0, `docker ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
};
// Numbers its lines with a counter in the container's /tmp, so that they go on across a restart
// (renamed into place: a stop between truncating and writing must not leave an empty counter).
// A stop ends it between two lines: SIGTERM only raises a flag that the loop reads, so no kill
// falls between counting a line and writing it (which would leave a gap the stream never had).
const COUNTING = 'trap "stop=1" TERM; n=$(cat /tmp/n 2>/dev/null || echo 0); while [ -z "$stop" ]; do n=$((n+1)); echo $n >/tmp/n.new; mv /tmp/n.new /tmp/n; echo "line $n"; sleep 0.05; done';
// How long `docker stop` may wait for the loop to end by itself (one line); only a bound.
const STOP_BOUND = '60';

let skip = false;
let rig;
let app;

before(async () => {
  const started = spawnSync(ENGINE, ['start', engineDir], { encoding: 'utf8' });
  if (started.status === 3) {
    skip = started.stdout.trim();
    return;
  }
  assert.equal(started.status, 0, `the Docker engine did not start: ${started.stdout}${started.stderr}`);
  docker('run', '-d', '--network', 'none', '--name', 'web', 'local/busybox:1', 'sh', '-c', COUNTING);
  rig = makeRig();
  rig.writeSettings({});
  // The real client, never the stand-ins of the rig's bin folder.
  rig.env.PATH = '/usr/bin:/bin';
  rig.env.DOCKER_HOST = address;
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig?.remove();
  spawnSync(ENGINE, ['stop', engineDir]);
  rmSync(engineParent, { recursive: true, force: true });
});

const numbers = () => app.exec('const s = app.active.store; return Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)).filter((t) => t.startsWith("line ")).map((t) => Number(t.slice(5)))');
const untilPast = (n) => app.until('const s = app.active.store; return Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)).some((t) => t.startsWith("line ") && Number(t.slice(5)) > arguments[0])', `a line past ${n}`, 60000, n);
const chipSays = (text) => app.until('const m = document.querySelector("#source-chips .chip-src .msg"); return !!m && m.textContent.includes(arguments[0])', `the chip saying ${text}`, 60000, text);

test('a container from the picker is watched live while it is stopped and started again', async (t) => {
  if (skip) return t.skip(`no Docker engine here: ${skip}`);
  await click(app, '#sidebar [data-open="docker"]');
  await app.until('return [...document.querySelectorAll("#modal-root .pick-table tbody tr")].some((r) => r.children[1].textContent === "web")', 'the container in the picker', 20000);
  await app.exec('[...document.querySelectorAll("#modal-root .pick-table tbody tr")].find((r) => r.children[1].textContent === "web").click()');
  await (await modalButton(app, 'Open')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  await untilPast(20);

  docker('stop', '-t', STOP_BOUND, 'web');
  await chipSays('Container web stopped');
  const beforeStart = Math.max(...await numbers());
  docker('start', 'web');
  await untilPast(beforeStart + 20);

  const seen = await numbers();
  for (let i = 1; i < seen.length; i++) assert.equal(seen[i], seen[i - 1] + 1, `line ${seen[i - 1]} was followed by ${seen[i]}`);
});
