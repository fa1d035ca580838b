// The Docker panel of the open-source dialog against the real back end: the listing comes from
// the fake docker of tests/fixtures/fake-cli through "discover:docker", and the opened
// containers stream through the fake's "logs".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync, rmSync } from 'node:fs';
import { makeRig, startProgram } from './support/rig.js';
import { waitFor } from './support/app.js';
import { click, modalButton, texts, setValue } from './support/page.js';

const D = '"$FAKE_CLI_DIR"';
const container = (name, state, status) => JSON.stringify({
  Command: '"nginx -g"', CreatedAt: '2024-03-01 10:00:00 +0000 UTC', ID: name.repeat(64).slice(0, 64), Image: 'nginx:1',
  Names: `${name},alias`, State: state, Status: status,
});
const SCENARIO = `
case "$tool $*" in
  "docker ps -a --no-trunc --format {{json .}}")
    if [ -e ${D}/down ]; then
      echo 'Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?' >&2; exit 1
    fi
    echo '${container('web', 'running', 'Up 2 hours')}'
    echo '${container('db', 'running', 'Up 1 hour')}'
    echo '${container('old', 'exited', 'Exited (0) 3 days ago')}'
    exit 0;;
  "docker logs "*" web") i=0; while :; do echo "web line $i"; i=$((i+1)); sleep 0.2; done;;
  "docker logs "*) eval "last=\\\${$#}"; echo "Error: No such container: $last" >&2; exit 1;;
esac
`;

const rig = makeRig();
const cli = rig.fakeCli(SCENARIO);
let app;

before(async () => {
  rig.writeSettings({});
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const tableRows = () => app.exec('return [...document.querySelectorAll("#modal-root .pick-table tbody tr")].map((r) => r.children[1].textContent)');
const rowsAre = (names) => app.until('return JSON.stringify([...document.querySelectorAll("#modal-root .pick-table tbody tr")].map((r) => r.children[1].textContent)) === arguments[0]', `the rows ${names}`, 20000, JSON.stringify(names));
const clickRow = (name) => app.exec('[...document.querySelectorAll("#modal-root .pick-table tbody tr")].find((r) => r.children[1].textContent === arguments[0]).click()', name);
const toggleCheck = (text) => app.exec('[...document.querySelectorAll("#modal-root .src-panel label.check")].find((l) => l.textContent === arguments[0]).click()', text);
const FILTER = '#modal-root .src-panel input[placeholder="Filter containers…"]';
const TYPED = '#modal-root .src-panel input[placeholder="or type a container name / id"]';
const refresh = () => app.exec('[...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === "⟳ Refresh").click()');

test('Docker: the fake listing, its filter and stopped containers; a ticked and a typed name open one merged tab', async () => {
  await click(app, '#sidebar [data-open="docker"]');
  await rowsAre(['web', 'db']);
  await toggleCheck('Show stopped');
  assert.deepEqual(await tableRows(), ['web', 'db', 'old']);
  await setValue(app, FILTER, 'we', ['input']);
  assert.deepEqual(await tableRows(), ['web']);
  await setValue(app, FILTER, '', ['input']);
  await clickRow('web');
  await setValue(app, TYPED, 'web', ['input']);
  await (await modalButton(app, 'Open')).click();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.deepEqual(await texts(app, '#source-chips .chip-src .label'), ['web', 'web']);
  await app.until('return app.active.store.lines.filter((l) => l.t.startsWith("web line")).length >= 4', 'lines of both sources', 20000);
  const logs = cli.calls().filter((c) => c.tool === 'docker' && c.argv[0] === 'logs');
  assert.equal(logs.length, 2);
  assert.ok(logs.every((c) => c.argv.at(-1) === 'web'));
});

test('Docker: a daemon failure shows its text; a typed name with shell characters runs no shell', async () => {
  writeFileSync(cli.state('down'), '');
  await click(app, '#sidebar [data-open="docker"]');
  await app.until('const e = document.querySelector("#modal-root .err-box"); return !!e && e.textContent.includes("Cannot connect to the Docker daemon")', 'the daemon error', 20000);
  rmSync(cli.state('down'));
  await refresh();
  await app.until('return [...document.querySelectorAll("#modal-root .pick-table tbody tr")].some((r) => r.children[1].textContent === "web")', 'the listing again', 20000);
  const marker = cli.state('pwn');
  const name = `a;touch ${marker} "q" 'b c'`;
  await setValue(app, TYPED, name, ['input']);
  await (await modalButton(app, 'Open')).click();
  await waitFor(() => cli.calls().some((c) => c.argv[0] === 'logs' && c.argv.at(-1) === name), { what: 'docker logs of the typed name' });
  assert.equal(existsSync(marker), false, 'a shell ran the typed name');
});
