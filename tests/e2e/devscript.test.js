// The development script drives the real window: "[js] " results, "[shot] " pictures, the end.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { makeHome, writeScript, launch, exitCode, jsLines, pixel, imageSize, waitFor } from './support/app.js';

const home = makeHome();
after(() => home.remove());

const call = (ch, ...args) => `window.__VELMORA_HOST__.invoke('call', { ch: ${JSON.stringify(ch)}, args: ${JSON.stringify(args)} })`;

async function runScript(steps, env = {}) {
  const run = launch({ home, env: { VELMORA_DEVSCRIPT: writeScript(home, steps), ...env } });
  const code = await exitCode(run, 90000);
  return { code, run, js: jsLines(run) };
}

// Runs the script in a program kept open after it, in a home of its own (a window placed where an
// earlier run left it would not have its title bar at the picture's top). The runner does not wait
// for an expression's result, so `check` runs once `count` results are in; the program is stopped
// after it, and whatever `check` answers is answered.
async function withKeptRun(steps, count, check) {
  const own = makeHome();
  const run = launch({ home: own, env: { VELMORA_DEVSCRIPT: writeScript(own, steps), VELMORA_KEEP: '1' } });
  try {
    await waitFor(() => jsLines(run).length >= count, { timeout: 60000, what: `${count} results` });
    return await check(run);
  } finally {
    if (run.child.exitCode === null && run.child.signalCode === null) process.kill(run.pid, 'SIGTERM');
    await exitCode(run, 30000);
    own.remove();
  }
}

test('a script prints the settings view, takes a 1400 x 900 picture on the dark background and ends with 0', async () => {
  const shot = join(home.dir, 'settings.png');
  const { code, run, js } = await runScript([{ wait: 200, js: call('settings:get') }, { wait: 500, shot }]);
  assert.equal(code, 0, run.stderr);
  assert.equal(js.length, 1);
  assert.ok('canEncrypt' in JSON.parse(js[0]), js[0]);
  assert.ok(run.lines.includes(`[shot] ${shot}`));
  const size = imageSize(shot);
  assert.ok(size.width >= 1400 && size.height >= 900, JSON.stringify(size));
  assert.equal(pixel(shot, 1300, 700), '#14161a');
});

test('results are text, JSON or the error; promises are awaited', async () => {
  const steps = [
    { wait: 0, js: "'plain text'" },
    { wait: 100, js: 'new Promise((resolve) => setTimeout(() => resolve({ a: [1, 2] }), 50))' },
    { wait: 100, js: "(() => { throw new TypeError('boom'); })()" },
    { wait: 100, js: '(() => { const o = {}; o.self = o; return o; })()' },
    { wait: 100, js: 'undefined' },
    { wait: 100, js: "window.__VELMORA_HOST__.invoke('Call', {})" },
    { wait: 100, js: call('nope:nope') },
  ];
  const js = await withKeptRun(steps, steps.length, jsLines);
  // On a busy machine a promise may report after the steps that follow it: the results are
  // compared without their order.
  const cyclic = js.filter((line) => /^ERROR: TypeError/.test(line) && line !== 'ERROR: TypeError: boom');
  assert.equal(cyclic.length, 1, JSON.stringify(js));
  assert.deepEqual(js.filter((line) => line !== cyclic[0]).sort(), [
    'plain text', '{"a":[1,2]}', 'ERROR: TypeError: boom', 'null',
    'ERROR: Error: Unknown command: Call', 'ERROR: Error: Unknown call: nope:nope',
  ].sort());
});

test('the page cannot close, move or resize the window', async () => {
  const js = await withKeptRun([
    { wait: 0, js: 'window.close(), window.resizeTo(500, 300), window.moveTo(300, 300), new Promise((r) => setTimeout(() => r([innerWidth, innerHeight]), 300))' },
    { wait: 500, js: "'still here'" },
  ], 2, (run) => {
    assert.equal(run.child.exitCode, null, 'the program ended');
    return jsLines(run);
  });
  assert.deepEqual(js.sort(), ['[1400,900]', 'still here']);
});

test('pictures come from import -window root', async () => {
  const bin = join(home.dir, 'fakebin');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'import'), `#!/bin/sh\necho "$@" >> "${join(bin, 'argv')}"\n`);
  chmodSync(join(bin, 'import'), 0o755);
  const { code, run } = await runScript([{ wait: 0, shot: '/tmp/velmora-fake.png' }, 3], { PATH: `${bin}:${process.env.PATH}` });
  assert.equal(code, 0);
  assert.equal(readFileSync(join(bin, 'argv'), 'utf8'), '-window root /tmp/velmora-fake.png\n');
  assert.ok(run.lines.includes('[shot] /tmp/velmora-fake.png'));
});

test('a missing script ends the program soon after start; unreadable steps are skipped', async () => {
  const missing = launch({ home, env: { VELMORA_DEVSCRIPT: join(home.dir, 'does-not-exist.json') } });
  assert.equal(await exitCode(missing, 60000), 0);
  const { code, js } = await runScript('{"wait": 5, "js": "1"}');
  assert.equal(code, 0);
  assert.deepEqual(js, []);
});

test('without a display the program stops with 101', async () => {
  const run = launch({ home, env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  assert.equal(await exitCode(run, 30000), 101);
  assert.match(run.stderr, /^error while running Velmora: /m);
});

// Starts the program with these calls and waits for their answers, then for the title bar to be
// painted in `colour` (the window paints it some time after the call); the calls' answers.
function titleBarAfter(calls, colour) {
  return withKeptRun(calls.map((js) => ({ wait: 0, js })), calls.length, async (run) => {
    const shot = join(home.dir, 'title.png');
    const painted = () => {
      execFileSync('import', ['-window', 'root', shot], { timeout: 30000 });
      return pixel(shot, 40, 12) === colour;
    };
    await waitFor(painted, { timeout: 60000, interval: 200, what: `the title bar in ${colour}` });
    return jsLines(run);
  });
}

test('the title bar takes the colours it is given and keeps them for colours it cannot read', async () => {
  assert.deepEqual(await titleBarAfter([call('window:titleBar', '#1B1E23', '#d7dae0')], '#1b1e23'), ['null']);
  const light = [call('window:titleBar', '  #f6f7f9  ', ''), call('window:titleBar', '#12345', 'zzzzzz')];
  assert.deepEqual(await titleBarAfter(light, '#f6f7f9'), ['null', 'null']);
});

// The web processes started for this program (WebKit's own helper, possibly inside bwrap).
function webProcesses(pid) {
  const table = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.trim().split(/\s+/));
  const family = new Set([String(pid)]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [child, parent] of table) {
      if (family.has(parent) && !family.has(child)) { family.add(child); grew = true; }
    }
  }
  return table.filter(([child, , name]) => family.has(child) && /WebKitWebProces/.test(name)).map(([child]) => Number(child));
}

test('a killed web process is replaced and the page comes back', async () => {
  const steps = [{ wait: 0, js: "'first page'" }, { wait: 6000, js: call('app:info') }];
  const run = launch({ home, env: { VELMORA_DEVSCRIPT: writeScript(home, steps) } });
  await waitFor(() => jsLines(run).length >= 1, { timeout: 30000, what: 'the first result' });
  const victims = webProcesses(run.pid);
  assert.ok(victims.length >= 1, 'a web process runs');
  victims.forEach((victim) => process.kill(victim, 'SIGKILL'));
  assert.equal(await exitCode(run, 60000), 0);
  const js = jsLines(run);
  assert.equal(js.length, 2, run.stderr);
  assert.equal(JSON.parse(js[1]).platform, 'linux');
  assert.match(run.stderr, /web process ended .*reloading the page/);
});

// The inspector docks inside the window, so the page's own height shows whether it is open.
test('app:devtools opens the inspector, and a second call closes it', async () => {
  const { code, js } = await runScript([
    { wait: 0, js: call('app:devtools') },
    { wait: 8000, js: 'innerHeight' },
    { wait: 0, js: call('app:devtools') },
    { wait: 3000, js: 'innerHeight' },
  ]);
  assert.equal(code, 0);
  assert.equal(js[0], 'null');
  assert.ok(Number(js[1]) < 900, `open: ${js[1]}`);
  assert.equal(js[2], 'null');
  assert.equal(js[3], '900');
});

test('events emitted by a source on a worker thread arrive in order', async (t) => {
  const collect = `(async () => {
    const host = window.__VELMORA_HOST__;
    const seen = [];
    // A batch's lines come as an array or as one joined text.
    host.listen('src:lines', (batch) => {
      if (batch.id === 'ev') seen.push(...(Array.isArray(batch.lines) ? batch.lines : batch.lines.text.split('\\n')));
    });
    host.listen('src:status', (status) => { if (status.id === 'ev') seen.push('status:' + status.state); });
    await host.invoke('call', { ch: 'src:start', args: [{ id: 'ev', kind: 'command', host: 'local',
      command: 'for i in 1 2 3 4 5 6 7 8 9 10; do echo line$i; done' }] });
    await new Promise((resolve) => setTimeout(resolve, 4000));
    return seen;
  })()`;
  const { code, js } = await runScript([{ wait: 0, js: collect }, { wait: 5000 }]);
  assert.equal(code, 0);
  const seen = JSON.parse(js[0]);
  const lines = seen.filter((item) => !item.startsWith('status:'));
  assert.deepEqual(lines, Array.from({ length: 10 }, (_, i) => `line${i + 1}`));
  assert.ok(seen.indexOf('status:streaming') < seen.indexOf('line1') || !seen.includes('status:streaming'));
});

test('after a reload the new page is served and its calls are answered', async () => {
  const { code, js } = await runScript([
    { wait: 0, js: "(window.__before = 1, setTimeout(() => location.reload(), 100), 'reloading')" },
    { wait: 4000, js: `Promise.all([${call('app:info')}, Promise.resolve(window.__before === undefined)])` },
  ]);
  assert.equal(code, 0);
  assert.equal(js[0], 'reloading');
  const [info, fresh] = JSON.parse(js[1]);
  assert.equal(info.platform, 'linux');
  assert.equal(fresh, true);
});
