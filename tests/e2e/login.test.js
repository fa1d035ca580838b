// Journeys through the pasted-login dialog in the real program, with the real back end and the
// fake oc of tests/fixtures/fake-cli: an expired login puts the pod sources into "auth", pasting
// an `oc login` command logs the cluster in again and they resume by themselves; pasting for a
// new server saves a token cluster whose token reaches the tool only through a private file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { makeRig, startProgram } from './support/rig.js';
import { click, modalButton, texts, setValue, toasts } from './support/page.js';

const D = '"$FAKE_CLI_DIR"';
const SCENARIO = `
case "$*" in
  "get projects -o jsonpath={.items[*].metadata.name}") printf 'default mas-inst1-manage'; exit 0;;
  "get pods -n mas-inst1-manage -o json") cat ${D}/pods.json; exit 0;;
  "logs -f "*)
    while :; do
      if [ -e ${D}/expired ]; then echo 'error: You must be logged in to the server (Unauthorized)' >&2; exit 1; fi
      echo "line of $*"; sleep 0.2
    done;;
  "login --token=sha256~abc --server=https://api.x:6443") rm -f ${D}/expired; exit 0;;
  whoami) echo alice; exit 0;;
  "whoami --show-server") echo https://api.x:6443; exit 0;;
  "whoami -t") echo 'error: no token is currently in use for this session' >&2; exit 1;;
  "--kubeconfig "*" whoami") echo bob; exit 0;;
  "--kubeconfig "*" whoami --show-server") echo https://api.y:6443; exit 0;;
  "--kubeconfig "*" get useroauthaccesstoken "*) echo 'error: not found' >&2; exit 1;;
  "--kubeconfig "*" get projects "*) printf 'default'; exit 0;;
esac
`;
const PODS = {
  apiVersion: 'v1',
  kind: 'List',
  items: ['a-pod', 'b-pod'].map((name) => ({
    metadata: { name },
    spec: { containers: [{ name: 'app' }] },
    status: { phase: 'Running', containerStatuses: [{ ready: true, restartCount: 0 }] },
  })),
};

const rig = makeRig();
const cli = rig.fakeCli(SCENARIO);
let app;

before(async () => {
  writeFileSync(cli.state('pods.json'), JSON.stringify(PODS));
  rig.writeSettings({});
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

const calls = () => cli.calls();
const chipStates = () => app.exec('return [...document.querySelectorAll("#source-chips .chip-src .dot")].map((d) => d.className)');
const chipsIn = (state) => app.until('const d = [...document.querySelectorAll("#source-chips .chip-src .dot")]; return d.length === 2 && d.every((e) => e.classList.contains(arguments[0]))', `both chips ${state}`, 20000, state);
const clickRow = (name) => app.exec('[...document.querySelectorAll("#modal-root .pick-table tbody tr")].find((r) => r.children[1].textContent === arguments[0]).click()', name);
const paste = (text) => setValue(app, '#modal-root .modal-back:last-child .modal textarea', text, ['input']);
const message = () => app.exec('return document.querySelector("#modal-root .modal-back:last-child .modal .login-message").textContent');
const untilToast = (text) => app.until('return [...document.querySelectorAll("#toast-root .toast")].some((t) => t.textContent === arguments[0])', text, 20000, text);

test('An expired login: one toast for the cluster, and a pasted oc login resumes both sources without a click', async () => {
  await click(app, '#sidebar [data-open="k8s"]');
  await app.until('return document.querySelectorAll("#modal-root .pick-table tbody tr").length === 2', 'the pods of mas-inst1-manage', 20000);
  await clickRow('a-pod');
  await clickRow('b-pod');
  await (await modalButton(app, 'Open')).click();
  await chipsIn('streaming');

  writeFileSync(cli.state('expired'), '');
  await chipsIn('auth');
  const authToasts = (await toasts(app)).filter((t) => t.text.includes('the login token has expired'));
  assert.deepEqual(authToasts.map((t) => t.text), ['Local oc (current login): the login token has expired. Click 🔑 on the source to log in again.']);

  await click(app, '#source-chips .chip-src button.login');
  assert.deepEqual(await texts(app, '#modal-root .modal-head'), ['Log in again: Local oc (current login)']);
  await paste('oc login --token=sha256~abc');
  assert.equal(await message(), 'Could not find --token and --server in this text');
  await paste('oc login --token=sha256~abc --server=https://api.x:6443');
  assert.equal(await message(), '✔ Server https://api.x:6443 · token …');
  await (await modalButton(app, 'Log in')).click();
  await untilToast('✔ Logged in as alice on https://api.x:6443');
  assert.ok(calls().some((c) => c.tool === 'oc' && JSON.stringify(c.argv) === '["login","--token=sha256~abc","--server=https://api.x:6443"]'));
  await chipsIn('streaming');
  assert.deepEqual(await chipStates(), ['dot streaming', 'dot streaming']);
  assert.equal(rig.readSettings().clusters[0].authMode, 'current', 'a CLI login leaves the profile as it was');
});

test('Save & connect: a pasted login for a new server saves a token cluster whose token is only in a private file', async () => {
  await click(app, '#sidebar [data-open="k8s"]');
  await app.exec('[...document.querySelectorAll("#modal-root .src-panel button")].find((b) => b.textContent === "Paste oc login…").click()');
  assert.deepEqual((await texts(app, '#modal-root .modal-head')).at(-1), 'Log in with an oc login command');
  await paste('oc login --token=sha256~tok2 --server=https://api.y:6443 --insecure-skip-tls-verify');
  assert.equal(await app.exec('return document.querySelector("#modal-root .modal-back:last-child .modal input[type=checkbox]").checked'), true);
  await (await modalButton(app, 'Save & connect')).click();
  await untilToast('✔ Logged in as bob on https://api.y:6443');

  const saved = rig.readSettings().clusters.find((c) => c.server === 'https://api.y:6443');
  assert.deepEqual([saved.name, saved.cli, saved.via, saved.authMode, saved.insecure], ['y', 'oc', 'local', 'token', true]);
  assert.ok(!rig.settingsText().includes('sha256~tok2'), 'the token is stored in clear');
  const tokenCalls = calls().filter((c) => c.argv[0] === '--kubeconfig');
  assert.ok(tokenCalls.length >= 2, 'the test and the listing run with the private file');
  for (const c of tokenCalls) {
    assert.equal(c.kubeconfig.mode, '600');
    assert.ok(c.kubeconfig.content.includes('sha256~tok2'));
  }
  assert.ok(calls().every((c) => !JSON.stringify(c.argv).includes('tok2')), 'a token in an argument list');
  await (await modalButton(app, 'Cancel')).click();
});
