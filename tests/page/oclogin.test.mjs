import test from 'node:test';
import assert from 'node:assert/strict';
import {
  parseOcLogin, clusterNameFromServer, sameServer, serverMismatchText, loginFeedback, loginTitle,
  loginButtonLabel, loginIntro, clusterToSave,
} from '../../src/model/oclogin.js';

test('parseOcLogin finds token, server and the TLS switch', () => {
  const cases = [
    ['oc login --token=sha256~abc --server=https://api.x:6443',
      { token: 'sha256~abc', server: 'https://api.x:6443', insecure: false }],
    ['oc login \\\r\n  --token sha256~abc \\\n  -s https://api.x:6443',
      { token: 'sha256~abc', server: 'https://api.x:6443', insecure: false }],
    [`oc login --token='sha256~abc' --server="https://api.x:6443" --insecure-skip-tls-verify`,
      { token: 'sha256~abc', server: 'https://api.x:6443', insecure: true }],
    ['oc login --token=t https://api.y:6443 --insecure-skip-tls-verify=true',
      { token: 't', server: 'https://api.y:6443', insecure: true }],
    ['oc login --token=t --server=https://a --insecure-skip-tls-verify=false',
      { token: 't', server: 'https://a', insecure: false }],
    ['oc login --token=sha256~ab-s --server=https://api.x:6443',
      { token: 'sha256~ab-s', server: 'https://api.x:6443', insecure: false }],
    ['oc login --token=sha256~a-s b --server=https://api.x:6443',
      { token: 'sha256~a-s', server: 'https://api.x:6443', insecure: false }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseOcLogin(text), expected, text);
});

test('parseOcLogin answers null without a token or a server', () => {
  for (const text of ['oc login --server=https://api.x:6443', 'oc login --token=abc', '', undefined,
    'oc login x--token=abc --server=https://a', 'see http://api.x --token=abc']) {
    assert.equal(parseOcLogin(text), null, String(text));
  }
});

test('cluster names come from the host of the server', () => {
  assert.equal(clusterNameFromServer('https://api.c1.example:6443'), 'c1.example');
  assert.equal(clusterNameFromServer('https://c2.example/'), 'c2.example');
  assert.equal(clusterNameFromServer('not a url'), 'not a url');
});

test('sameServer ignores case and trailing slashes only', () => {
  assert.ok(sameServer('https://API.x:6443/', 'https://api.x:6443'));
  assert.ok(!sameServer('https://api.x:6443', 'https://api.y:6443'));
});

test('a relogin on another host is refused, case and "/" differences are not', () => {
  const target = { name: 'Prod', authMode: 'token', server: 'https://api.x:6443' };
  assert.equal(serverMismatchText(target, { server: 'https://API.X:6443/' }), null);
  assert.equal(serverMismatchText(target, { server: 'https://api.y:6443' }),
    'This login is for https://api.y:6443, but “Prod” uses https://api.x:6443.');
  assert.equal(serverMismatchText({ ...target, authMode: 'current' }, { server: 'https://api.y:6443' }), null);
});

test('the live feedback never shows the token', () => {
  const text = 'oc login --token=sha256~secretvalue --server=https://api.x:6443';
  assert.equal(loginFeedback(text, null), '✔ Server https://api.x:6443 · token …');
  assert.equal(loginFeedback('oc login', null), 'Could not find --token and --server in this text');
  assert.equal(loginFeedback('  \n', null), '');
  assert.ok(!loginFeedback(text, null).includes('secret'));
});

test('titles and introductions follow the target', () => {
  assert.equal(loginTitle(null), 'Log in with an oc login command');
  assert.equal(loginButtonLabel(null), 'Save & connect');
  const target = { name: 'Local oc (current login)', authMode: 'current', cli: 'oc', via: 'local' };
  assert.equal(loginTitle(target), 'Log in again: Local oc (current login)');
  assert.equal(loginButtonLabel(target), 'Log in');
  assert.match(loginIntro(target), /^The login token for “Local oc \(current login\)” was rejected\. In the OpenShift/);
  assert.match(loginIntro(target), / Velmora runs oc login with it on this PC\.$/);
  assert.match(loginIntro({ ...target, via: 'ssh-1' }), /on the SSH host\.$/);
  assert.ok(!loginIntro({ ...target, cli: 'kubectl' }).includes('Velmora runs'));
  assert.ok(loginIntro(null).startsWith('In the OpenShift console'));
});

test('a login without a target updates the token profile of exactly that server', () => {
  const clusters = [
    { id: 'k8s-1', name: 'old', authMode: 'current', server: 'https://api.x:6443' },
    { id: 'k8s-2', name: 'x', authMode: 'token', server: 'https://api.x:6443', insecure: false },
  ];
  assert.deepEqual(clusterToSave(clusters, { server: 'https://api.x:6443' }, true),
    { id: 'k8s-2', name: 'x', authMode: 'token', server: 'https://api.x:6443', insecure: true });
  assert.deepEqual(clusterToSave(clusters, { server: 'https://api.x:6443/' }, false), {
    name: 'x', cli: 'oc', via: 'local', authMode: 'token', server: 'https://api.x:6443/', insecure: false,
  });
});
