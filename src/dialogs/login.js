// The dialog that takes a pasted `oc login` command: it saves a token cluster (no target) or logs
// an expired cluster in again (target). What it says and saves comes from oclogin.js.
import { h } from '../view/dom.js';
import { modal } from '../view/modal.js';
import { toast, errorText } from '../view/toasts.js';
import { check } from '../view/forms.js';
import { api } from '../app/state.js';
import {
  OPENSHIFT_TOKEN_PREFIX, parseOcLogin, serverMismatchText, loginFeedback, loginTitle,
  loginButtonLabel, loginIntro, clusterToSave,
} from '../model/oclogin.js';
import { clusterProfiles } from '../model/connmodel.js';

const TEST_FAILED_TOAST_MS = 9000;
const PLACEHOLDER = `oc login --token=${OPENSHIFT_TOKEN_PREFIX}… --server=https://api.cluster.example.com:6443`;
const UNPARSED = 'Paste the full command including --token=… and --server=…';

function findCluster(app, id) {
  if (id === null || id === undefined) return null;
  return clusterProfiles(app.settings).find((c) => c.id === id) ?? null;
}

function loginForm(target) {
  const area = h('textarea', { class: 'mono login-paste', placeholder: PLACEHOLDER, spellcheck: 'false' });
  const message = h('div', { class: 'hint login-message' });
  const insecure = check('Skip TLS verification (self-signed API certificate)', target?.insecure === true);
  area.addEventListener('input', () => {
    message.textContent = loginFeedback(area.value, target);
    if (parseOcLogin(area.value)?.insecure) insecure.input.checked = true;
  });
  const el = h('div', { class: 'form one-col' },
    h('div', { class: 'login-intro' }, loginIntro(target)), area, message, insecure);
  return { el, area, message, insecure };
}

// Checks the new login and tells the user how it went; the login or save stands either way.
async function testCluster(id, failedText) {
  try {
    const answer = await api().call('cluster:test', id);
    toast(`✔ ${String(answer ?? '')}`);
  } catch (e) {
    toast(`${failedText}\n${errorText(e)}`, 'error', TEST_FAILED_TOAST_MS);
  }
}

async function relogin(app, target, form) {
  const login = parseOcLogin(form.area.value);
  if (!login) {
    form.message.textContent = UNPARSED;
    return false;
  }
  const mismatch = serverMismatchText(target, login);
  if (mismatch) {
    form.message.textContent = mismatch;
    return false;
  }
  form.message.textContent = 'Logging in…';
  const params = { token: login.token, server: login.server, insecure: form.insecure.input.checked };
  try {
    app.applySettings(await api().call('cluster:login', target.id, params));
  } catch (e) {
    form.message.textContent = errorText(e);
    return false;
  }
  return true;
}

// The saved cluster is the first token profile with exactly the pasted server.
async function saveLogin(app, login, insecure) {
  const record = clusterToSave(clusterProfiles(app.settings), login, insecure);
  let view;
  try {
    view = await api().call('cluster:save', record, { token: login.token });
  } catch (e) {
    toast(errorText(e), 'error');
    return null;
  }
  app.applySettings(view);
  const saved = clusterProfiles(view).find((c) => c.authMode === 'token' && c.server === login.server);
  return saved ? saved.id : null;
}

export async function pasteOcLogin(app, { clusterId = null } = {}) {
  const target = findCluster(app, clusterId);
  const form = loginForm(target);
  let login = null;
  let insecure = false;
  const onButton = async (value) => {
    if (value !== 'go') return true;
    if (target) return relogin(app, target, form);
    login = parseOcLogin(form.area.value);
    if (!login) {
      form.message.textContent = UNPARSED;
      return false;
    }
    insecure = form.insecure.input.checked;
    return true;
  };
  const pressed = await modal({
    title: loginTitle(target),
    body: form.el,
    buttons: [
      { label: 'Cancel', value: null },
      { label: loginButtonLabel(target), value: 'go', primary: true },
    ],
    onButton,
  });
  if (pressed !== 'go') return null;
  if (target) {
    await testCluster(target.id, 'Logged in, but the test failed:');
    return target.id;
  }
  const id = await saveLogin(app, login, insecure);
  if (id !== null) await testCluster(id, 'Saved, but the test failed:');
  return id;
}
