// The Docker and OpenShift panels of the open-source dialog against the real back end: the
// listings come from the fake docker and oc of tests/fixtures/fake-cli through the discovery
// channels, and the opened sources stream through the fakes' "logs".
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
  "oc get projects -o jsonpath={.items[*].metadata.name}") printf 'default mas-inst1-manage'; exit 0;;
  "oc get pods -n mas-inst1-manage -o json") cat ${D}/pods.json; exit 0;;
  "oc get pods -n mas-inst1-manage -l app=web -o custom-columns=NAME:.metadata.name,PHASE:.status.phase --no-headers")
    cat ${D}/pods; exit 0;;
  "oc logs -f "*)
    for word in "$@"; do case "$word" in web-*) pod=$word;; esac; done
    i=0
    while [ ! -e ${D}/end-$pod ]; do echo "[pod/$pod/c] $i"; i=$((i+1)); sleep 0.2; done
    rm -f ${D}/end-$pod; exit 0;;
  "docker logs "*) eval "last=\\\${$#}"; echo "Error: No such container: $last" >&2; exit 1;;
esac
`;

const pod = (name, containers, restarts) => ({
  metadata: { name },
  spec: { containers: containers.map((c) => ({ name: c })) },
  status: { phase: 'Running', containerStatuses: containers.map(() => ({ ready: true, restartCount: restarts })) },
});
const PODS = { apiVersion: 'v1', kind: 'List', items: [pod('web-2', ['app'], 0), pod('api-1', ['main', 'side'], 0), pod('db-0', ['db'], 2)] };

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
const refresh = () => app.exec('[...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === "Refresh").click()');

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
  await app.until('const s = app.active.store; return Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)).filter((t) => t.startsWith("web line")).length >= 4', 'lines of both sources', 20000);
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

const markers = (words) => app.exec('const s = app.active.store; return Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)).filter((t) => t.startsWith("──── " + arguments[0] + " (")).length', words);
const untilMarker = (words) => app.until('const s = app.active.store; return Array.from({ length: s.size }, (_, i) => s.text(s.firstId + i)).some((t) => t.startsWith("──── " + arguments[0] + " ("))', words, 45000, words);
const chipMessage = (text) => app.until('const m = document.querySelector("#source-chips .chip-src .msg"); return !!m && m.textContent === arguments[0]', `the chip saying ${text}`, 45000, text);
const podLogs = (pod) => cli.calls().filter((c) => c.tool === 'oc' && c.argv[0] === 'logs' && c.argv.includes(pod));
// The pod's n-th log command, once the fake has recorded it (a moment after the marker).
const podLog = (pod, n) => waitFor(() => podLogs(pod)[n]?.argv, { what: `log command ${n} of ${pod}` });

test('OpenShift: the namespace and pods are listed; a selector source follows its pods as they join, restart and leave', async () => {
  writeFileSync(cli.state('pods'), 'web-1 Running\nweb-2 Running\n');
  writeFileSync(cli.state('pods.json'), JSON.stringify(PODS));
  await click(app, '#sidebar [data-open="k8s"]');
  await app.until('const s = document.querySelector("#modal-root .ns-status"); return !!s && s.textContent === "2 namespaces"', 'the namespaces', 20000);
  assert.equal(await app.exec('return document.querySelector("#modal-root input[data-noenter]").value'), 'mas-inst1-manage');
  await rowsAre(['api-1', 'db-0', 'web-2']);
  assert.deepEqual(await app.exec('return [...document.querySelectorAll("#modal-root .pick-table tbody tr")[0].querySelectorAll("option")].map((o) => o.value)'), ['*', 'main', 'side']);
  await app.exec('[...document.querySelectorAll("#modal-root .src-panel .seg button")].find((b) => b.textContent === "Label selector").click()');
  await setValue(app, '#modal-root .src-panel input[placeholder^="app.kubernetes.io/instance"]', 'app=web', ['input']);
  await (await modalButton(app, 'Open')).click();
  await chipMessage('2 pods');

  writeFileSync(cli.state('pods'), 'web-1 Running\nweb-2 Running\nweb-3 Running\n');
  await untilMarker('pod web-3 joined');
  assert.ok((await podLog('web-3', 0)).includes('--tail=-1'), JSON.stringify(podLogs('web-3')));
  await chipMessage('3 pods');

  writeFileSync(cli.state('end-web-1'), '');
  await untilMarker('pod web-1 reconnected');
  assert.ok((await podLog('web-1', 1)).some((a) => a.startsWith('--since-time=')), JSON.stringify(podLogs('web-1')));

  writeFileSync(cli.state('pods'), 'web-1 Running\nweb-3 Running\n');
  await untilMarker('pod web-2 left');
  await chipMessage('2 pods');
  assert.equal(await markers('pod web-2 left'), 1);
  assert.equal(await markers('pod web-1 joined'), 0, 'no marker for the pods of the first pass');
});
