// Journeys through the Docker and OpenShift / K8s panels of the open-source dialog in the real
// program. The listings are answered from the page's side of the bridge, one by one, so that
// the order in which answers arrive is the test's to choose: an answer for a host, cluster or
// namespace left behind must never replace the current table.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';
import { click, modalButton, texts, setValue } from './support/page.js';

const rig = makeRig();
let app;
const SSH_ID = 'ssh-0000abcd';

before(async () => {
  rig.writeSettings({
    sshProfiles: [{ id: SSH_ID, name: 'box', host: '192.0.2.7', port: 22, username: 'ops', auth: 'agent' }],
    clusters: ['one', 'two'].map((name) => ({ id: `cl-${name}`, name, cli: 'oc', via: 'local', authMode: 'current' })),
  });
  app = await startProgram(rig);
  // Listings wait in the page until the test answers them; everything else goes to the back end.
  await app.exec(`
    const real = window.api.call;
    window.__listings = [];
    window.api.call = (ch, ...args) => (String(ch).startsWith('discover:')
      ? new Promise((resolve, reject) => window.__listings.push({ ch, key: JSON.stringify(args), resolve, reject }))
      : real(ch, ...args));`);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

// Answers the waiting listing of that channel and arguments (an error when `error` is set).
async function answer(ch, args, value, error) {
  await app.until('return window.__listings.some((l) => l.ch === arguments[0] && l.key === arguments[1])', `a ${ch} request for ${JSON.stringify(args)}`, 10000, ch, JSON.stringify(args));
  await app.exec(`
    const at = window.__listings.findIndex((l) => l.ch === arguments[0] && l.key === arguments[1]);
    const [l] = window.__listings.splice(at, 1);
    if (arguments[3]) l.reject(new Error(arguments[3])); else l.resolve(arguments[2]);`, ch, JSON.stringify(args), value, error ?? null);
}

const tableRows = () => app.exec('return [...document.querySelectorAll("#modal-root .pick-table tbody tr")].map((r) => r.children[1].textContent)');
const tableText = () => app.exec('return document.querySelector("#modal-root .pick-table").textContent');
const setField = (css, value, event = 'change') => setValue(app, css, value, [event]);
const clickRow = (name) => app.exec('[...document.querySelectorAll("#modal-root .pick-table tbody tr")].find((r) => r.children[1].textContent === arguments[0]).click()', name);
const toggleCheck = (text) => app.exec('[...document.querySelectorAll("#modal-root .src-panel label.check")].find((l) => l.textContent === arguments[0]).click()', text);
const open = async () => (await modalButton(app, 'Open')).click();
const errorToast = (text) => app.until('return [...document.querySelectorAll("#toast-root .toast.error")].some((t) => t.textContent === arguments[0])', text, 10000, text);
const clusterId = () => app.exec('return app.settings.clusters[0].id');

const CONTAINERS = [
  { name: 'web', image: 'nginx:1', state: 'running', status: 'Up 2 hours' },
  { name: 'old', image: 'busybox', state: 'exited', status: 'Exited (0) 3 days ago' },
];

test('Docker: running containers first, stopped ones on request, a ticked one stays listed', async () => {
  await click(app, '#sidebar [data-open="docker"]');
  assert.match(await tableText(), /^Listing containers on local…$/);
  await answer('discover:docker', ['local'], CONTAINERS);
  assert.deepEqual(await tableRows(), ['web']);
  await toggleCheck('Show stopped');
  assert.deepEqual(await tableRows(), ['web', 'old']);
  await clickRow('old');
  await toggleCheck('Show stopped');
  assert.deepEqual(await tableRows(), ['web', 'old']);
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root .pick-table tr.on").length'), 1);
  await setField('#modal-root .src-panel input[placeholder="Filter containers…"]', 'NGINX', 'input');
  assert.deepEqual(await tableRows(), ['web']);
  await setField('#modal-root .src-panel input[placeholder="Filter containers…"]', 'zzz', 'input');
  assert.equal(await tableText(), 'No containers match.');
  await setField('#modal-root .src-panel input[placeholder="Filter containers…"]', '', 'input');
});

test('Docker: a late answer for the host left behind is dropped; ticks and a typed name open on the chosen host', async () => {
  await app.exec('[...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === "Refresh").click()');
  await setField('#modal-root .src-panel select', SSH_ID);
  assert.equal(await tableText(), 'Listing containers on box…');
  await answer('discover:docker', [SSH_ID], [{ name: 'remote-api', image: 'api:2', state: 'running', status: 'Up' }]);
  await answer('discover:docker', ['local'], CONTAINERS);
  assert.deepEqual(await tableRows(), ['remote-api']);
  await clickRow('remote-api');
  await setField('#modal-root .src-panel input[placeholder="or type a container name / id"]', ' odd; name "x" ', 'input');
  await open();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  const specs = await app.exec('return app.active.specs.map((s) => [s.kind, s.host, s.container, s.label, s.tail])');
  assert.deepEqual(specs, [
    ['docker', SSH_ID, 'old', 'old @box', 1000],
    ['docker', SSH_ID, 'remote-api', 'remote-api @box', 1000],
    ['docker', SSH_ID, 'odd; name "x"', 'odd; name "x" @box', 1000],
  ]);
  assert.equal(await app.exec('return app.lastDockerHost'), SSH_ID);
});

test('Docker: a failed listing shows the back end\'s text as text; the next panel starts on the last host', async () => {
  await click(app, '#sidebar [data-open="docker"]');
  assert.equal(await app.exec('return document.querySelector("#modal-root .src-panel select").value'), SSH_ID);
  await answer('discover:docker', [SSH_ID], null, 'docker: <b>not</b> found');
  assert.equal(await app.exec('return document.querySelector("#modal-root .pick-table .err-box").textContent'), 'docker: <b>not</b> found');
  assert.equal(await app.exec('return document.querySelectorAll("#modal-root .pick-table b").length'), 0);
  await (await modalButton(app, 'Cancel')).click();
});

const PODS = [
  { name: 'b-pod', phase: 'Running', ready: '1/1', restarts: 0, containers: ['app'] },
  { name: 'a-pod', phase: 'Pending', ready: '0/2', restarts: 3, containers: ['main', 'side'] },
];

test('Pods: a manage namespace is filled in and listed; pods are sorted and keep their container choice', async () => {
  const id = await clusterId();
  await click(app, '#sidebar [data-open="k8s"]');
  await answer('discover:namespaces', [id], ['default', 'mas-inst1-manage']);
  assert.equal(await app.exec('return document.querySelector("#modal-root .ns-status").textContent'), '2 namespaces');
  assert.equal(await app.exec('return document.querySelector("#modal-root input[data-noenter]").value'), 'mas-inst1-manage');
  await answer('discover:pods', [id, 'mas-inst1-manage'], PODS);
  assert.deepEqual(await tableRows(), ['a-pod', 'b-pod']);
  assert.deepEqual(await app.exec('return [...document.querySelectorAll("#modal-root .pick-table tbody tr")[0].querySelectorAll("option")].map((o) => o.value)'), ['*', 'main', 'side']);
  await clickRow('b-pod');
  await clickRow('a-pod');
  await open();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.deepEqual(await app.exec('return app.active.specs.map((s) => [s.pod, s.container ?? null, s.allContainers, s.namespace, s.label])'), [
    ['b-pod', 'app', false, 'mas-inst1-manage', 'b-pod/app'],
    ['a-pod', 'main', false, 'mas-inst1-manage', 'a-pod/main'],
  ]);
});

test('Pods: an answer for the namespace left behind is dropped; "*" means every container', async () => {
  const id = await clusterId();
  await click(app, '#sidebar [data-open="k8s"]');
  await answer('discover:namespaces', [id], ['default', 'mas-inst1-manage']);
  await answer('discover:pods', [id, 'mas-inst1-manage'], PODS);
  await setField('#modal-root input[data-noenter]', 'ns-two');
  await setField('#modal-root input[data-noenter]', 'ns-three');
  await answer('discover:pods', [id, 'ns-three'], [{ name: 'three-pod', phase: 'Running', ready: '1/1', restarts: 0, containers: ['x', 'y'] }]);
  assert.deepEqual(await tableRows(), ['three-pod']);
  // The answer for the namespace left behind comes last, and is not drawn.
  await answer('discover:pods', [id, 'ns-two'], [{ name: 'two-pod', phase: 'Succeeded', ready: '0/1', restarts: 0, containers: ['x', 'y'] }]);
  assert.deepEqual(await tableRows(), ['three-pod']);
  await clickRow('three-pod');
  await setField('#modal-root .pick-table tbody tr select', '*');
  await open();
  await app.until('return document.querySelectorAll("#modal-root .modal").length === 0', 'the dialog to close');
  assert.deepEqual(await app.exec('const s = app.active.specs[0]; return [s.pod, "container" in s, s.allContainers, s.namespace]'), ['three-pod', false, true, 'ns-three']);
});

test('Pods: a change of cluster while pods load starts the table over and drops the ticks made under the old one', async () => {
  await click(app, '#sidebar [data-open="k8s"]');
  await answer('discover:namespaces', ['cl-one'], ['mas-inst1-manage']);
  await answer('discover:pods', ['cl-one', 'ns-three'], PODS);
  await clickRow('b-pod');
  await app.exec('[...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === "Load pods").click()');
  assert.equal(await tableText(), 'Loading pods…');
  await setField('#modal-root .src-panel select', 'cl-two');
  assert.equal(await tableText(), 'Choose a namespace and click Load pods.');
  await answer('discover:pods', ['cl-one', 'ns-three'], PODS);
  assert.equal(await tableText(), 'Choose a namespace and click Load pods.');
  await answer('discover:namespaces', ['cl-two'], ['default']);
  await open();
  await errorToast('Nothing selected');
  await (await modalButton(app, 'Cancel')).click();
  await app.exec('app.lastCluster = "cl-one"');
});

test('Pods: a namespace listing that fails shows its first line; the selector form asks for what is missing', async () => {
  const id = await clusterId();
  await click(app, '#sidebar [data-open="k8s"]');
  await answer('discover:namespaces', [id], null, `oc: forbidden ${'x'.repeat(200)}\nsecond line`);
  const status = await app.exec('const s = document.querySelector("#modal-root .ns-status"); return [s.textContent, s.title, s.classList.contains("err")]');
  assert.equal(status[0], `⚠ ${`oc: forbidden ${'x'.repeat(200)}`.slice(0, 120)}`);
  assert.ok(status[1].endsWith('second line') && status[2]);
  await answer('discover:pods', [id, 'ns-three'], []);
  assert.equal(await tableText(), 'No pods found.');
  await app.exec('[...document.querySelectorAll("#modal-root .src-panel .seg button")].find((b) => b.textContent === "Label selector").click()');
  await open();
  await errorToast('Enter a label selector');
  await setField('#modal-root input[data-noenter]', ' ', 'input');
  await open();
  await errorToast('Enter a namespace');
  assert.deepEqual(await texts(app, '#modal-root .modal-head'), ['Open log source']);
  await (await modalButton(app, 'Cancel')).click();
});
