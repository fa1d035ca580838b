import test from 'node:test';
import assert from 'node:assert/strict';
import { parseOcLogin, clusterNameFromServer } from '../../src/oclogin.js';

test('a pasted oc login command gives its token, server and TLS switch', () => {
  const cases = [
    ['oc login --token=sha256~abc --server=https://api.x:6443', { token: 'sha256~abc', server: 'https://api.x:6443', insecure: false }],
    ['oc login \\\r\n  --token sha256~abc \\\n  -s https://api.x:6443 --insecure-skip-tls-verify',
      { token: 'sha256~abc', server: 'https://api.x:6443', insecure: true }],
    ['oc login --token="sha256~q" --server=\'https://api.q:6443\' --insecure-skip-tls-verify=true',
      { token: 'sha256~q', server: 'https://api.q:6443', insecure: true }],
    ['--token=sha256~t https://api.bare:6443 --insecure-skip-tls-verify=false', { token: 'sha256~t', server: 'https://api.bare:6443', insecure: false }],
    ['oc login --token=sha256~ab-s --server=https://api.x:6443', { token: 'sha256~ab-s', server: 'https://api.x:6443', insecure: false }],
  ];
  for (const [text, login] of cases) assert.deepEqual(parseOcLogin(text), login, text);
  for (const text of ['oc login --server=https://api.x:6443', 'oc login --token=sha256~x', '', null, 'x--token=a -s b']) {
    assert.equal(parseOcLogin(text), null, String(text));
  }
});

test('a cluster is named after its API host', () => {
  assert.equal(clusterNameFromServer('https://api.c1.example:6443'), 'c1.example');
  assert.equal(clusterNameFromServer('https://k8s.example'), 'k8s.example');
  assert.equal(clusterNameFromServer('not a url'), 'not a url');
});
