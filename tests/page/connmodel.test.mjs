import test from 'node:test';
import assert from 'node:assert/strict';
import {
  formPort, sshRecord, sshRecordProblem, sshSecrets, clusterRecord, clusterSecrets, sshSubLine, clusterSubLine,
  hostKeyId, savedFingerprint, jumpChoices, savedProfile, rememberLabel, firstSelection,
} from '../../src/model/connmodel.js';

const sshFields = (over = {}) => ({
  name: '', host: ' 10.0.0.5 ', port: '', username: ' root ', auth: 'password', keyPath: ' ~/.ssh/k ',
  agentPath: ' /run/agent ', jumpId: '', commandPrefix: ' sudo -n ', ...over,
});

test('the port field gives 22 for empty, 0 or no number, and any other number unchanged', () => {
  for (const [typed, port] of [['', 22], ['  ', 22], ['0', 22], ['abc', 22], ['2222', 2222], [' 22 ', 22], ['70000', 70000], ['-1', -1]]) {
    assert.equal(formPort(typed), port, JSON.stringify(typed));
  }
});

test('an SSH record is trimmed, named after its host when nameless, and keeps the keys it was opened with', () => {
  const base = { id: 'ssh-00000001', hasPassword: true, jumpId: 'ssh-00000002', extra: 1 };
  assert.deepEqual(sshRecord(base, sshFields()), {
    id: 'ssh-00000001', hasPassword: true, extra: 1, name: '10.0.0.5', host: '10.0.0.5', port: 22, username: 'root',
    auth: 'password', keyPath: '~/.ssh/k', agentPath: '/run/agent', commandPrefix: 'sudo -n',
  });
  const named = sshRecord({}, sshFields({ name: ' db ', jumpId: 'ssh-00000003', auth: 'bogus' }));
  assert.equal(named.name, 'db');
  assert.equal(named.jumpId, 'ssh-00000003');
  assert.equal(named.auth, 'password');
  assert.equal(sshRecordProblem(named), null);
  for (const over of [{ host: '  ' }, { username: '' }]) {
    assert.equal(sshRecordProblem(sshRecord({}, sshFields(over))), 'Host and user are required');
  }
});

test('the secrets argument sets, removes or keeps one secret of the chosen kind only', () => {
  const cases = [
    [{ auth: 'password', password: ' pw ', remember: true }, { password: ' pw ' }],
    [{ auth: 'password', password: 'typed', remember: false }, { password: null }],
    [{ auth: 'password', password: '', remember: true }, {}],
    [{ auth: 'key', password: 'pw', remember: false, passphrase: 'pp' }, { passphrase: 'pp' }],
    [{ auth: 'key', password: 'pw', remember: false, passphrase: '' }, {}],
    [{ auth: 'agent', password: 'pw', remember: false, passphrase: 'pp' }, {}],
  ];
  for (const [form, secrets] of cases) assert.deepEqual(sshSecrets(form), secrets, JSON.stringify(form));
  const clusterCases = [
    [{ authMode: 'token', token: ' sha256~t ' }, { token: 'sha256~t' }],
    [{ authMode: 'token', token: '  ' }, {}],
    [{ authMode: 'current', token: 'sha256~t' }, { token: null }],
    [{ authMode: 'context', token: '' }, { token: null }],
  ];
  for (const [form, secrets] of clusterCases) assert.deepEqual(clusterSecrets(form), secrets, JSON.stringify(form));
});

test('a cluster record keeps only the keys of its mode', () => {
  const base = { id: 'k8s-00000001', server: 'https://old', kubeconfig: '/old', context: 'old', hasToken: true };
  const fields = {
    name: ' ', cli: 'kubectl', via: 'ssh-00000001', kubeconfig: ' /k ', context: ' c ', server: ' https://api.x:6443 ', insecure: true,
  };
  assert.deepEqual(clusterRecord(base, { ...fields, authMode: 'token' }), {
    id: 'k8s-00000001', hasToken: true, name: 'Cluster', cli: 'kubectl', via: 'ssh-00000001', authMode: 'token',
    insecure: true, server: 'https://api.x:6443',
  });
  assert.deepEqual(clusterRecord(base, { ...fields, authMode: 'context', cli: 'oc' }), {
    id: 'k8s-00000001', hasToken: true, name: 'Cluster', cli: 'oc', via: 'ssh-00000001', authMode: 'context',
    insecure: false, kubeconfig: '/k', context: 'c',
  });
  const current = clusterRecord(base, { ...fields, authMode: 'current', kubeconfig: '', via: '' });
  assert.equal(current.via, 'local');
  assert.equal(current.insecure, false);
  for (const key of ['server', 'kubeconfig', 'context']) assert.equal(key in current, false, key);
});

test('list items show user@host:port and the cluster\'s tool, login and host', () => {
  assert.equal(sshSubLine({ username: 'root', host: 'h' }), 'root@h:22');
  assert.equal(sshSubLine({ username: 'u', host: 'h', port: 2222 }), 'u@h:2222');
  const hostName = (id) => (id === 'local' ? 'local' : `name of ${id}`);
  const cases = [
    [{ authMode: 'token', server: 'https://api.x:6443', via: 'ssh-1' }, 'oc · https://api.x:6443 · name of ssh-1'],
    [{ authMode: 'token', cli: 'kubectl' }, 'kubectl · token · local'],
    [{ authMode: 'context', context: 'dev' }, 'oc · context dev · local'],
    [{}, 'oc · current login · local'],
  ];
  for (const [cluster, line] of cases) assert.equal(clusterSubLine(cluster, hostName), line);
});

test('the host key row uses the profile as saved', () => {
  const settings = { knownHosts: { '127.0.0.1:22': 'SHA256:a', 'h:2222': 'SHA256:b' } };
  assert.equal(hostKeyId({ host: 'h', port: 2222 }), 'h:2222');
  assert.equal(savedFingerprint(settings, { id: 'ssh-1', host: '127.0.0.1' }), 'SHA256:a');
  assert.equal(savedFingerprint(settings, { id: 'ssh-1', host: 'h', port: 2222 }), 'SHA256:b');
  assert.equal(savedFingerprint(settings, { host: '127.0.0.1' }), null, 'a new profile has no row');
  assert.equal(savedFingerprint({}, { id: 'ssh-1', host: 'h' }), null);
});

test('choices, the saved profile and where the dialog opens', () => {
  const settings = { sshProfiles: [{ id: 'ssh-1' }, { id: 'ssh-2' }, null], clusters: [{ id: 'k8s-1' }] };
  assert.deepEqual(jumpChoices(settings, 'ssh-1').map((p) => p.id), ['ssh-2']);
  assert.deepEqual(jumpChoices(settings, undefined).map((p) => p.id), ['ssh-1', 'ssh-2']);
  assert.equal(savedProfile(settings.sshProfiles.slice(0, 2), 'ssh-1').id, 'ssh-1');
  assert.equal(savedProfile(settings.sshProfiles.slice(0, 2), undefined).id, 'ssh-2');
  assert.equal(savedProfile([], undefined), null);
  assert.deepEqual(firstSelection(settings, 'cluster'), { kind: 'cluster', id: 'k8s-1' });
  assert.deepEqual(firstSelection(settings), { kind: 'ssh', id: 'ssh-1' });
  assert.deepEqual(firstSelection({ clusters: [] }, 'cluster'), { kind: 'ssh', id: null });
  assert.equal(rememberLabel(true), 'Remember (stored in the system keyring)');
  assert.equal(rememberLabel(false), 'Remember for this run only (no keyring available)');
});
