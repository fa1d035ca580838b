import test from 'node:test';
import assert from 'node:assert/strict';
import {
  parsePathList, localFileSpecs, remoteFileSpecs, dockerSpecs, podSpecs, selectorSpec, commandSpec,
} from '../../src/model/sourcespecs.js';
import { TAIL_CHOICES } from '../../src/view/forms.js';
import { pathTail, lastPathPart } from '../../src/model/paths.js';
import { listedContainers, sortPods } from '../../src/dialogs/pickers.js';

const withoutId = (specs) => specs.map(({ id, ...rest }) => {
  assert.match(id, /^src-[0-9a-z]{1,8}$/);
  return rest;
});

test('path lists: lines at LF or CR LF, trimmed, blank ones dropped; local paths lose one pair of quotes', () => {
  const cases = [
    ['"/logs/a b.log"\n\n', { unquote: true }, ['/logs/a b.log']],
    ['"/logs/a b.log"\n', {}, ['"/logs/a b.log"']],
    ['  /a.log \r\n/b.log\r\n  \r\n', { unquote: true }, ['/a.log', '/b.log']],
    ['""/x""', { unquote: true }, ['"/x"']],
    ['"/only-open', { unquote: true }, ['/only-open']],
    [' \n\t\n', { unquote: true }, []],
    ['', {}, []],
  ];
  for (const [text, options, want] of cases) assert.deepEqual(parsePathList(text, options), want, JSON.stringify(text));
});

test('a typed path is named by its last non-empty part, an opened file by what follows the last slash', () => {
  const cases = [
    // path, lastPathPart, pathTail
    ['/var/log/a.log', 'a.log', 'a.log'],
    ['C:\\logs\\b.log', 'b.log', 'b.log'],
    ['/var/log/app/', 'app', ''],
    ['C:\\logs\\', 'logs', ''],
    ['plain', 'plain', 'plain'],
    ['/', '/', ''],
  ];
  for (const [path, part, tail] of cases) {
    assert.equal(lastPathPart(path), part, path);
    assert.equal(pathTail(path), tail, path);
  }
});

test('the initial-lines choices run from everything to only new lines', () => {
  assert.deepEqual(TAIL_CHOICES.map(([v]) => v), [-1, 100, 1000, 10000, 100000, 500000, 0]);
});

test('file specs: local on host "local" named after the file, remote named with the host', () => {
  assert.deepEqual(withoutId(localFileSpecs(['/l/a.log'], { tailLines: 0, follow: false })),
    [{ kind: 'file', host: 'local', path: '/l/a.log', tailLines: 0, follow: false, label: 'a.log' }]);
  assert.deepEqual(withoutId(remoteFileSpecs(['/opt/SystemOut.log'], { host: 'ssh-1', hostLabel: 'prod', tailLines: 100, follow: true, reconnect: true })),
    [{ kind: 'file', host: 'ssh-1', path: '/opt/SystemOut.log', tailLines: 100, follow: true, reconnect: true, label: 'SystemOut.log @prod' }]);
});

test('docker specs: ticked names in ticking order, then the typed one, even when it is the same', () => {
  const base = { host: 'local', hostLabel: 'local', tail: 1000, since: '  ', timestamps: false, follow: true, reconnect: true };
  const specs = withoutId(dockerSpecs({ ...base, ticked: new Set(['web', 'db']), typed: ' web ' }));
  assert.deepEqual(specs.map((s) => s.container), ['web', 'db', 'web']);
  assert.ok(specs.every((s) => !('since' in s)), 'an empty since is absent');
  assert.deepEqual(specs[0], { kind: 'docker', host: 'local', container: 'web', tail: 1000, timestamps: false, follow: true, reconnect: true, label: 'web' });
  const remote = withoutId(dockerSpecs({ ...base, host: 'ssh-2', hostLabel: 'box', since: ' 1h ', ticked: new Set(), typed: 'a; rm -rf "x"' }));
  assert.deepEqual(remote.map((s) => [s.container, s.since, s.label]), [['a; rm -rf "x"', '1h', 'a; rm -rf "x" @box']]);
  assert.deepEqual(dockerSpecs({ ...base, ticked: new Set(), typed: '' }), []);
});

test('pod specs: one container, all containers and the default choice', () => {
  const base = { clusterId: 'k8s-1', namespace: ' ns ', tail: 1000, since: '', timestamps: true, previous: false, follow: true, reconnect: true };
  const specs = withoutId(podSpecs({ ...base, picks: [['p1', 'app'], ['p2', '*'], ['p3', '']] }));
  assert.deepEqual(specs.map((s) => [s.pod, s.container, s.allContainers, s.label, s.namespace]), [
    ['p1', 'app', false, 'p1/app', 'ns'],
    ['p2', undefined, true, 'p2', 'ns'],
    ['p3', undefined, false, 'p3', 'ns'],
  ]);
  assert.ok(!('container' in specs[1]) && !('since' in specs[0]));
  assert.deepEqual(withoutId([selectorSpec({ ...base, selector: ' app=x ', container: ' ', allContainers: true })]), [{
    kind: 'k8s', clusterId: 'k8s-1', namespace: 'ns', tail: 1000, timestamps: true, previous: false, follow: true,
    reconnect: true, selector: 'app=x', allContainers: true, label: 'app=x [ns]',
  }]);
});

test('command specs are labelled with the first 50 characters and the host when not local', () => {
  const long = `echo ${'x'.repeat(60)}`;
  const [local] = withoutId([commandSpec({ command: `  ${long} `, host: 'local', hostLabel: 'local' })]);
  assert.deepEqual(local, { kind: 'command', host: 'local', command: long, label: long.slice(0, 50) });
  assert.equal(commandSpec({ command: 'uptime', host: 'ssh-9', hostLabel: 'db' }).label, 'uptime @db');
});

test('containers listed: running ones, stopped ones when asked or ticked, matching the filter', () => {
  const list = [
    { name: 'web', image: 'nginx', state: 'running' },
    { name: 'old', image: 'busybox', state: 'exited' },
    { name: 'kept', image: 'busybox', state: 'exited' },
  ];
  const names = (o) => listedContainers(list, { filter: '', showStopped: false, ticked: new Set(), ...o }).map((c) => c.name);
  assert.deepEqual(names({}), ['web']);
  assert.deepEqual(names({ ticked: new Set(['kept']) }), ['web', 'kept']);
  assert.deepEqual(names({ showStopped: true, filter: 'BUSY' }), ['old', 'kept']);
  assert.deepEqual(names({ showStopped: true, filter: 'web ngi' }), ['web']);
});

test('pods are sorted by name and odd answers are made safe', () => {
  const pods = sortPods([{ name: 'b', containers: ['x'] }, { name: 'a', restarts: 'many', containers: 'no' }, null]);
  assert.deepEqual(pods.map((p) => [p.name, p.restarts, p.containers]), [['', 0, []], ['a', 0, []], ['b', 0, ['x']]]);
});
