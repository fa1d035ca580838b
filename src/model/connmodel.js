// The connection manager's rules without the page: the records and secrets its forms send, the
// list's sub-lines, the host-key id and the first selection. Pure; runs under node.

export const SSH_AUTHS = Object.freeze([
  ['password', 'Password'],
  ['key', 'Private key file'],
  ['agent', 'SSH agent (Pageant / OpenSSH agent)'],
]);

export const CLUSTER_MODES = Object.freeze([
  ['current', 'Current login (oc login / current context)'],
  ['token', 'oc login command / server URL + token'],
  ['context', 'Specific kubeconfig / context'],
]);

function profilesUnder(settings, key) {
  const list = settings?.[key];
  return Array.isArray(list) ? list.filter((p) => p && typeof p === 'object' && typeof p.id === 'string') : [];
}

export function sshProfiles(settings) {
  return profilesUnder(settings, 'sshProfiles');
}

export function clusterProfiles(settings) {
  return profilesUnder(settings, 'clusters');
}

export function newSshRecord() {
  return { name: '', host: '', port: 22, username: '', auth: 'password' };
}

export function newClusterRecord() {
  return { name: '', cli: 'oc', via: 'local', authMode: 'current' };
}

function text(value) {
  return typeof value === 'string' ? value : '';
}

function choice(value, choices) {
  return choices.some(([v]) => v === value) ? value : choices[0][0];
}

// 22 for an empty field, 0 or no number; any other number goes as it is (the back end judges it).
export function formPort(value) {
  const trimmed = String(value ?? '').trim();
  const port = Number(trimmed);
  return trimmed === '' || !Number.isFinite(port) || port === 0 ? 22 : port;
}

// `fields`: the form's texts (name, host, port, username, auth, keyPath, agentPath, jumpId,
// commandPrefix). Keys of the record the form was opened with stay unless overwritten.
export function sshRecord(base, fields) {
  const host = text(fields.host).trim();
  const record = {
    ...base,
    name: text(fields.name).trim() || host,
    host,
    port: formPort(fields.port),
    username: text(fields.username).trim(),
    auth: choice(fields.auth, SSH_AUTHS),
    keyPath: text(fields.keyPath).trim(),
    agentPath: text(fields.agentPath).trim(),
    commandPrefix: text(fields.commandPrefix).trim(),
  };
  delete record.jumpId;
  if (text(fields.jumpId)) record.jumpId = fields.jumpId;
  return record;
}

export function sshRecordProblem(record) {
  return record.host && record.username ? null : 'Host and user are required';
}

// At most one key: a typed secret sets it, null removes it, no key keeps what is stored. Secrets
// of another kind than the chosen authentication are never sent.
export function sshSecrets({ auth, password = '', remember = true, passphrase = '' }) {
  if (auth === 'password') {
    if (!remember) return { password: null };
    return password !== '' ? { password } : {};
  }
  if (auth === 'key' && passphrase !== '') return { passphrase };
  return {};
}

export function clusterRecord(base, fields) {
  const authMode = choice(fields.authMode, CLUSTER_MODES);
  const record = {
    ...base,
    name: text(fields.name).trim() || 'Cluster',
    cli: fields.cli === 'kubectl' ? 'kubectl' : 'oc',
    via: text(fields.via) || 'local',
    authMode,
    insecure: authMode === 'token' && fields.insecure === true,
  };
  for (const key of ['kubeconfig', 'context', 'server']) delete record[key];
  const keep = (key) => {
    const value = text(fields[key]).trim();
    if (value) record[key] = value;
  };
  if (authMode === 'context') {
    keep('kubeconfig');
    keep('context');
  }
  if (authMode === 'token') keep('server');
  return record;
}

export function clusterSecrets({ authMode, token = '' }) {
  if (authMode !== 'token') return { token: null };
  const trimmed = String(token).trim();
  return trimmed ? { token: trimmed } : {};
}

export function sshSubLine(profile) {
  return `${text(profile.username)}@${text(profile.host)}:${profile.port || 22}`;
}

// `hostName(id)` names the host the tool runs on.
export function clusterSubLine(cluster, hostName) {
  let how = 'current login';
  if (cluster.authMode === 'token') how = text(cluster.server) || 'token';
  else if (cluster.authMode === 'context') how = `context ${text(cluster.context)}`;
  return [text(cluster.cli) || 'oc', how, hostName(text(cluster.via) || 'local')].join(' · ');
}

// The known-hosts key of a profile as saved: "host:port".
export function hostKeyId(profile) {
  return `${text(profile.host)}:${profile.port || 22}`;
}

export function savedFingerprint(settings, profile) {
  const known = settings?.knownHosts;
  if (!profile?.id || !known || typeof known !== 'object') return null;
  const fingerprint = known[hostKeyId(profile)];
  return typeof fingerprint === 'string' ? fingerprint : null;
}

// The jump hosts a profile may use: every other SSH profile.
export function jumpChoices(settings, editingId) {
  return sshProfiles(settings).filter((p) => p.id !== editingId);
}

// The profile a save answered: the one with the record's id, else the last one (new profiles are
// appended).
export function savedProfile(list, recordId) {
  return list.find((p) => p.id === recordId) ?? list[list.length - 1] ?? null;
}

export function rememberLabel(canEncrypt) {
  return canEncrypt ? 'Remember (stored in the system keyring)' : 'Remember for this run only (no keyring available)';
}

// Where the dialog opens: the first cluster for focus "cluster" when there is one, else the first
// SSH profile, else a new SSH form.
export function firstSelection(settings, focus) {
  const clusters = clusterProfiles(settings);
  if (focus === 'cluster' && clusters.length) return { kind: 'cluster', id: clusters[0].id };
  const ssh = sshProfiles(settings);
  return { kind: 'ssh', id: ssh.length ? ssh[0].id : null };
}
