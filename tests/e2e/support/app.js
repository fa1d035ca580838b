// Starting and stopping the real program for the journeys. Every program started here is stopped
// by its own pid, and every wait has a time-out.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const BIN = process.env.VELMORA_BIN;

// No session bus is autolaunched on the test display and no accessibility bus is started: one
// left behind by an earlier run points into that run's removed home, and WebKit's sandbox, which
// binds the bus's folder, then cannot start the web process.
export const quietDesktop = { NO_AT_BRIDGE: '1', DBUS_SESSION_BUS_ADDRESS: 'disabled:' };

// A session bus of one test file's own, stopped by its pid. On the display's shared bus the
// accessibility bus that the first program starts outlives it and keeps handing out a socket in
// that program's folders; once they are removed, later programs fail to start.
export function privateBus(dir) {
  const address = `unix:path=${join(dir, 'session-bus')}`;
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { stdio: 'ignore' });
  return {
    address,
    stop() {
      try {
        process.kill(daemon.pid, 'SIGTERM');
      } catch {
        // already gone
      }
    },
  };
}

// A private home: data folder, cache and HOME of one run (or of several, for restarts).
export function makeHome() {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-e2e-'));
  const folders = {
    HOME: join(dir, 'home'),
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_CACHE_HOME: join(dir, 'cache'),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  const bus = privateBus(dir);
  const remove = () => {
    bus.stop();
    rmSync(dir, { recursive: true, force: true });
  };
  return { dir, env: { ...folders, DBUS_SESSION_BUS_ADDRESS: bus.address }, dataFolder: join(folders.XDG_CONFIG_HOME, 'com.velmora.app'), remove };
}

export function writeScript(home, steps) {
  const path = join(home.dir, `script-${Date.now()}-${Math.random().toString(36).slice(2)}.json`);
  writeFileSync(path, typeof steps === 'string' ? steps : JSON.stringify(steps));
  return path;
}

// An accessibility bus started by an earlier run leaves its address on the display; WebKit's
// sandbox then binds that bus's folder, which went with the earlier run's home, and cannot start.
export function forgetAccessibilityBus() {
  try {
    execFileSync('xprop', ['-root', '-remove', 'AT_SPI_BUS'], { stdio: 'ignore', timeout: 5000 });
  } catch {
    // no display property to remove
  }
}

// Starts the program; `lines` fills with its standard output lines as they come.
export function launch({ env = {}, home, args = [] } = {}) {
  forgetAccessibilityBus();
  const child = spawn(BIN, args, {
    env: { ...process.env, ...quietDesktop, ...(home ? home.env : {}), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const run = { child, pid: child.pid, lines: [], stderr: '' };
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const parts = pending.split('\n');
    pending = parts.pop();
    run.lines.push(...parts);
  });
  child.stderr.on('data', (chunk) => { run.stderr += chunk; });
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? `signal ${signal}`)));
  run.stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    process.kill(child.pid, 'SIGTERM');
    const done = await Promise.race([run.exited, sleep(5000).then(() => 'timeout')]);
    if (done === 'timeout') {
      process.kill(child.pid, 'SIGKILL');
      await run.exited;
    }
  };
  return run;
}

// Waits for the program's end; kills it when it takes longer than `ms`.
export async function exitCode(run, ms = 60000) {
  const code = await Promise.race([run.exited, sleep(ms).then(() => 'timeout')]);
  if (code === 'timeout') {
    process.kill(run.pid, 'SIGKILL');
    await run.exited;
    throw new Error(`the program did not end within ${ms} ms; stderr: ${run.stderr}`);
  }
  return code;
}

export async function waitFor(predicate, { timeout = 20000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// "[js] " lines of a run, without the tag.
export const jsLines = (run) => run.lines.filter((l) => l.startsWith('[js] ')).map((l) => l.slice(5));

export function pixel(png, x, y) {
  const text = execFileSync('convert', [png, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], { encoding: 'utf8' });
  const match = text.match(/#([0-9A-Fa-f]{6})/);
  return match ? `#${match[1].toLowerCase()}` : null;
}

export function imageSize(png) {
  const [w, h] = execFileSync('identify', ['-format', '%w %h', png], { encoding: 'utf8' }).split(' ').map(Number);
  return { width: w, height: h };
}

// The main window's outer geometry (xdotool), or null while it does not exist.
export function windowGeometry(pid) {
  try {
    const ids = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid), '--name', '^Velmora$'],
      { encoding: 'utf8', timeout: 5000 }).trim().split('\n');
    const out = execFileSync('xdotool', ['getwindowgeometry', '--shell', ids[0]], { encoding: 'utf8' });
    const value = (key) => Number(out.match(new RegExp(`${key}=(-?\\d+)`))[1]);
    return { id: ids[0], x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
  } catch {
    return null;
  }
}

export function visibleWindows(name) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export const xdotool = (...args) => execFileSync('xdotool', args.map(String), { encoding: 'utf8', timeout: 10000 });

// Answers a native GTK dialog of that title without a window manager: it is focused by xdotool
// and given a moment to take keys; each step types a text or presses a key.
export async function answerNativeDialog(title, keys, timeout = 30000) {
  const [dialog] = await waitFor(() => { const found = visibleWindows(`^${title}$`); return found.length && found; },
    { timeout, what: `the dialog "${title}"` });
  await sleep(500);
  xdotool('windowfocus', '--sync', dialog);
  for (const step of keys) {
    if (step.type) xdotool('type', '--delay', '20', step.type);
    else xdotool('key', step.key);
    await sleep(200);
  }
}
