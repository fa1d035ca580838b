// The connection manager: the SSH and cluster profiles in a list, one form at a time to edit,
// save, test and delete them, and the trusted host key of a saved SSH profile.
import { h } from '../view/dom.js';
import { modal, confirmBox } from '../view/modal.js';
import { toast, errorText } from '../view/toasts.js';
import { api } from '../app/state.js';
import { createKeyedChain } from '../model/queues.js';
import { field, check, hostOptions, hostName } from '../view/forms.js';
import { parseOcLogin, clusterNameFromServer } from '../model/oclogin.js';
import {
  SSH_AUTHS, CLUSTER_MODES, sshProfiles, clusterProfiles, newSshRecord, newClusterRecord, sshRecord,
  sshRecordProblem, sshSecrets, clusterRecord, clusterSecrets, sshSubLine, clusterSubLine, hostKeyId,
  savedFingerprint, jumpChoices, savedProfile, rememberLabel, firstSelection,
} from '../model/connmodel.js';

const SAVED_PLACEHOLDER = '•••••••• (saved — leave empty to keep)';
const PASTE_FILLED = '✔ server and token filled in — click Save & test';

function input(attrs = {}) {
  return h('input', { type: 'text', spellcheck: 'false', ...attrs });
}

function select(choices, value) {
  return h('select', { value }, choices.map(([v, label]) => h('option', { value: v }, label)));
}

// Rows shown only while their choice is picked; their inputs keep what was typed.
function choiceRows(rowsByChoice, current) {
  const groups = Object.entries(rowsByChoice).map(([value, rows]) => {
    const group = h('div', { style: { display: 'contents' } }, rows);
    group.dataset.choice = value;
    return group;
  });
  const show = (value) => {
    for (const g of groups) g.style.display = g.dataset.choice === value ? 'contents' : 'none';
  };
  show(current);
  return { groups, show };
}

// Each control is named after its field, for automation and labels alike.
function nameControls(fields) {
  for (const [key, el] of Object.entries(fields)) (el.input ?? el).name = key;
  return fields;
}

class ConnectionsDialog {
  constructor(app, focus) {
    this.app = app;
    this.selection = firstSelection(app.settings, focus);
    this.list = h('div', { class: 'list-pane' });
    this.pane = h('div', { class: 'conn-form' });
    // The form on screen. Each form has its own status box, so an answer that comes after
    // another item was chosen lands in a form no longer shown, never in the one that is.
    this.form = null;
    // One save per form at a time: a press while one is in flight waits for it, and by then the
    // form's record holds the id of the profile the first one made.
    this.saves = createKeyedChain();
  }

  body() {
    this.renderList();
    this.showForm();
    return h('div', { class: 'two-pane' }, this.list, this.pane);
  }

  // ------------------------------------------------------------ list

  item(kind, profile, sub) {
    const on = this.selection?.kind === kind && this.selection.id === profile.id;
    return h('div', { class: on ? 'it on' : 'it', onclick: () => this.select(kind, profile.id) },
      h('div', null, String(profile.name ?? '')), h('div', { class: 'sub' }, sub));
  }

  group(title, kind, items) {
    const add = h('button', { type: 'button', class: 'tb small', onclick: () => this.select(kind, null) }, '+ Add');
    return [h('div', { class: 'grp' }, title, ' ', add), ...items];
  }

  renderList() {
    const settings = this.app.settings;
    const ssh = sshProfiles(settings).map((p) => this.item('ssh', p, sshSubLine(p)));
    const clusters = clusterProfiles(settings)
      .map((c) => this.item('cluster', c, clusterSubLine(c, (id) => hostName(this.app, id))));
    this.list.replaceChildren(
      ...this.group('SSH hosts', 'ssh', ssh.length ? ssh : [h('div', { class: 'it sub' }, 'None yet')]),
      ...this.group('OpenShift / K8s clusters', 'cluster', clusters),
    );
  }

  select(kind, id) {
    this.selection = { kind, id };
    this.renderList();
    this.showForm();
  }

  // ------------------------------------------------------------ forms

  showForm() {
    const { kind, id } = this.selection ?? {};
    this.form = kind ? { status: h('div', { class: 'conn-status', hidden: true }) } : null;
    if (!kind) {
      this.pane.replaceChildren();
      return;
    }
    const profiles = kind === 'ssh' ? sshProfiles(this.app.settings) : clusterProfiles(this.app.settings);
    const found = id ? profiles.find((p) => p.id === id) : null;
    const record = found ? structuredClone(found) : kind === 'ssh' ? newSshRecord() : newClusterRecord();
    this.pane.replaceChildren(kind === 'ssh' ? this.sshForm(record, this.form) : this.clusterForm(record, this.form));
  }

  clearForm() {
    this.selection = null;
    this.renderList();
    this.showForm();
  }

  setStatus(form, text, failed = false) {
    form.status.hidden = !text;
    form.status.className = failed ? 'conn-status err-box' : 'conn-status';
    form.status.textContent = text;
  }

  buttons(saved, { save, test, remove }) {
    return h('div', { class: 'row conn-buttons' },
      h('button', { type: 'button', class: 'tb primary', onclick: save }, 'Save'),
      h('button', { type: 'button', class: 'tb', onclick: test }, 'Save & test'),
      saved ? h('button', { type: 'button', class: 'tb danger', onclick: remove }, 'Delete') : null);
  }

  // Sends one save; the form's record takes the id of the saved profile. Null when it failed.
  async save(form, kind, record, secrets) {
    let view;
    try {
      view = await api().call(kind === 'ssh' ? 'ssh:save' : 'cluster:save', record, secrets);
    } catch (e) {
      this.setStatus(form, errorText(e), true);
      return null;
    }
    this.app.applySettings(view);
    const list = kind === 'ssh' ? sshProfiles(view) : clusterProfiles(view);
    const saved = savedProfile(list, record.id);
    if (!saved) return null;
    if (this.form === form) {
      this.selection = { kind, id: saved.id };
      // The form now edits a saved profile.
      if (form.heading) form.heading.textContent = kind === 'ssh' ? 'Edit SSH host' : 'Edit cluster';
    }
    this.renderList();
    return saved.id;
  }

  async test(form, channel, id, waiting, success) {
    this.setStatus(form, waiting);
    try {
      const answer = await api().call(channel, id);
      this.setStatus(form, success(String(answer ?? '')));
    } catch (e) {
      this.setStatus(form, errorText(e), true);
    }
    await this.refreshSettings();
    form.showHostKey?.();
  }

  // A test may have trusted a host key; the settings are read again so the form shows it.
  async refreshSettings() {
    try {
      this.app.applySettings(await api().call('settings:get'));
    } catch {
      // the settings stay as they were; the next answer that carries them applies them
    }
  }

  async remove(form, kind, id, name) {
    const title = kind === 'ssh' ? 'Delete connection' : 'Delete cluster';
    if (!await confirmBox(title, `Delete "${name}"?`, { ok: 'Delete', danger: true })) return;
    try {
      this.app.applySettings(await api().call(kind === 'ssh' ? 'ssh:delete' : 'cluster:delete', id));
    } catch (e) {
      this.setStatus(form, errorText(e), true);
      return;
    }
    if (this.form === form) this.clearForm();
    else this.renderList();
  }

  // ------------------------------------------------------------ SSH form

  sshForm(record, form) {
    const saved = Boolean(record.id);
    const drawnName = String(record.name ?? '');
    const settings = this.app.settings;
    const canEncrypt = settings?.canEncrypt === true;
    const f = nameControls({
      name: input({ value: record.name ?? '', placeholder: 'e.g. Maximo DEV server' }),
      host: input({ value: record.host ?? '', placeholder: 'hostname or IP', class: 'grow' }),
      port: h('input', { type: 'number', min: '1', max: '65535', value: String(record.port || 22), style: { width: '90px' } }),
      username: input({ value: record.username ?? '' }),
      auth: select(SSH_AUTHS, SSH_AUTHS.some(([v]) => v === record.auth) ? record.auth : 'password'),
      password: h('input', {
        type: 'password', placeholder: record.hasPassword ? SAVED_PLACEHOLDER : 'leave empty to be asked when connecting',
      }),
      remember: check(rememberLabel(canEncrypt), record.hasPassword || !saved),
      keyPath: input({ value: record.keyPath ?? '', placeholder: '~/.ssh/id_ed25519', class: 'grow' }),
      passphrase: h('input', {
        type: 'password', placeholder: record.hasPassphrase ? '•••••••• (saved)' : 'only if the key is encrypted',
      }),
      agentPath: input({ value: record.agentPath ?? '', placeholder: 'default: $SSH_AUTH_SOCK, or a socket path' }),
      jumpId: h('select', { value: record.jumpId ?? '' },
        h('option', { value: '' }, '(none — connect directly)'),
        jumpChoices(settings, record.id).map((p) => h('option', { value: p.id }, String(p.name ?? p.id)))),
      commandPrefix: input({ value: record.commandPrefix ?? '', placeholder: 'e.g. sudo -n   (applied to tail / docker / oc)' }),
    });
    const browse = h('button', { type: 'button', class: 'tb', onclick: () => this.pickKey(form, f.keyPath) }, 'Browse…');
    const auth = choiceRows({
      password: field('Password', h('div', { class: 'row' }, f.password, f.remember)),
      key: [
        ...field('Key file', h('div', { class: 'row' }, f.keyPath, browse), 'OpenSSH, PEM or PuTTY .ppk (RSA, ECDSA or Ed25519)'),
        ...field('Passphrase', f.passphrase),
      ],
      agent: field('Agent', f.agentPath),
    }, f.auth.value);
    f.auth.addEventListener('change', () => auth.show(f.auth.value));

    const values = () => Object.fromEntries(Object.entries(f).map(([k, el]) => [k, el.input ? el.input.checked : el.value]));
    const save = () => this.saves(form, async () => {
      const fields = values();
      const next = sshRecord(record, fields);
      const problem = sshRecordProblem(next);
      if (problem) {
        this.setStatus(form, problem, true);
        return null;
      }
      const id = await this.save(form, 'ssh', next, sshSecrets(fields));
      if (id) record.id = id;
      return id;
    });
    form.heading = h('h4', null, saved ? 'Edit SSH host' : 'New SSH host');
    // Drawn again after a test, which may have trusted a new key; the rest of the form stays.
    const hostKey = h('div', { style: { display: 'contents' } });
    form.showHostKey = () => hostKey.replaceChildren(...this.hostKeyRow(record, form).filter(Boolean));
    form.showHostKey();
    const grid = h('div', { class: 'form' },
      form.heading,
      ...field('Name', f.name),
      ...field('Host', h('div', { class: 'row' }, f.host, h('span', { class: 'muted' }, 'port'), f.port)),
      ...field('User', f.username),
      ...field('Authentication', f.auth),
      ...auth.groups,
      ...field('Jump host', f.jumpId, 'Connect through a bastion that is itself one of your SSH hosts (like ssh -J).'),
      ...field('Command prefix', f.commandPrefix),
      hostKey,
    );
    return h('div', null, grid, this.buttons(saved, {
      save: async () => { if (await save()) toast('Saved'); },
      test: async () => {
        const id = await save();
        if (id) await this.test(form, 'ssh:test', id, 'Connecting…', (answer) => `✔ Connected\n${answer}`);
      },
      remove: () => this.remove(form, 'ssh', record.id, drawnName),
    }), form.status);
  }

  async pickKey(form, target) {
    try {
      const path = await api().call('dialog:pickFile', 'Choose private key');
      if (typeof path === 'string' && path) target.value = path;
    } catch (e) {
      this.setStatus(form, errorText(e), true);
    }
  }

  // The key trusted for the profile as saved, whatever the host field holds now.
  hostKeyRow(record, form) {
    const fingerprint = savedFingerprint(this.app.settings, record);
    if (!fingerprint) return [];
    const id = hostKeyId(record);
    const forget = async () => {
      try {
        this.app.applySettings(await api().call('ssh:forgetHostKey', id));
        toast('Host key forgotten');
      } catch (e) {
        this.setStatus(form, errorText(e), true);
      }
    };
    return field('Host key', h('div', { class: 'row' },
      h('span', { class: 'mono muted' }, fingerprint),
      h('button', { type: 'button', class: 'tb small', onclick: forget }, 'Forget')));
  }

  // ------------------------------------------------------------ cluster form

  clusterForm(record, form) {
    const saved = Boolean(record.id);
    const drawnName = String(record.name ?? '');
    const f = nameControls({
      name: input({ value: record.name ?? '', placeholder: 'e.g. MAS DEV cluster' }),
      cli: select([['oc', 'oc (OpenShift CLI)'], ['kubectl', 'kubectl']], record.cli === 'kubectl' ? 'kubectl' : 'oc'),
      via: h('select', null, hostOptions(this.app, record.via || 'local')),
      authMode: select(CLUSTER_MODES, CLUSTER_MODES.some(([v]) => v === record.authMode) ? record.authMode : 'current'),
      kubeconfig: input({ value: record.kubeconfig ?? '', placeholder: 'default: ~/.kube/config' }),
      context: input({ value: record.context ?? '', placeholder: 'context name', list: 'conn-contexts', class: 'grow' }),
      paste: input({ class: 'mono', placeholder: 'paste: oc login --token=sha256~… --server=https://api.cluster.example:6443' }),
      server: input({ value: record.server ?? '', placeholder: 'https://api.cluster.example:6443' }),
      token: h('input', { type: 'password', placeholder: record.hasToken ? SAVED_PLACEHOLDER : 'sha256~… (oc whoami -t)' }),
      insecure: check('Skip TLS verification (self-signed API certificate)', record.insecure === true),
    });
    const suggestions = h('datalist', { id: 'conn-contexts' });
    const list = h('button', { type: 'button', class: 'tb', onclick: () => this.listContexts(form, f, suggestions) }, 'List');
    f.paste.addEventListener('input', () => {
      const login = parseOcLogin(f.paste.value);
      if (!login) return;
      f.server.value = login.server;
      f.token.value = login.token;
      f.insecure.input.checked = login.insecure;
      if (!f.name.value.trim()) f.name.value = clusterNameFromServer(login.server);
      f.paste.value = '';
      f.paste.placeholder = PASTE_FILLED;
    });
    const modes = choiceRows({
      current: [h('div', { class: 'hint full', style: { marginLeft: '162px' } },
        'Uses whatever `oc login` session is active on the machine where oc runs. Log in there first (oc login --web, or with a token).')],
      context: [...field('Kubeconfig', f.kubeconfig), ...field('Context', h('div', { class: 'row' }, f.context, list, suggestions))],
      token: [...field('oc login command', f.paste), ...field('API server', f.server), ...field('Token', f.token),
        h('div', { class: 'full', style: { marginLeft: '162px' } }, f.insecure)],
    }, f.authMode.value);
    f.authMode.addEventListener('change', () => modes.show(f.authMode.value));

    const save = () => this.saves(form, async () => {
      const fields = {
        name: f.name.value, cli: f.cli.value, via: f.via.value, authMode: f.authMode.value, kubeconfig: f.kubeconfig.value,
        context: f.context.value, server: f.server.value, insecure: f.insecure.input.checked,
      };
      const id = await this.save(form, 'cluster', clusterRecord(record, fields), clusterSecrets({ authMode: fields.authMode, token: f.token.value }));
      if (id) record.id = id;
      return id;
    });
    form.heading = h('h4', null, saved ? 'Edit cluster' : 'New cluster');
    const grid = h('div', { class: 'form' },
      form.heading,
      ...field('Name', f.name),
      ...field('CLI', f.cli),
      ...field('Run CLI on', f.via, 'Pick an SSH host if oc is installed on a bastion / the server rather than on this PC.'),
      ...field('Authentication', f.authMode),
      ...modes.groups,
    );
    return h('div', null, grid, this.buttons(saved, {
      save: async () => { if (await save()) toast('Saved'); },
      test: async () => {
        const id = await save();
        if (id) await this.test(form, 'cluster:test', id, 'Checking…', (answer) => `✔ ${answer}`);
      },
      remove: () => this.remove(form, 'cluster', record.id, drawnName),
    }), form.status);
  }

  async listContexts(form, f, suggestions) {
    try {
      const names = await api().call('discover:contexts', f.via.value, f.cli.value, f.kubeconfig.value.trim());
      const list = Array.isArray(names) ? names.map(String) : [];
      suggestions.replaceChildren(...list.map((name) => h('option', { value: name })));
      toast(`${list.length} contexts found`);
      f.context.focus();
    } catch (e) {
      this.setStatus(form, errorText(e), true);
    }
  }
}

// The modal "Connections"; resolves when it closes, after the side bar is drawn again.
export async function connectionsDialog(app, focus) {
  const dialog = new ConnectionsDialog(app, focus);
  await modal({
    title: 'Connections',
    cls: 'wide',
    body: dialog.body(),
    buttons: [{ label: 'Done', value: null }],
  });
  app.renderSidebar();
}
