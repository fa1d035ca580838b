// The journeys' rig: a private set of folders per test file (config, cache, run, home, a bin of
// fake command-line tools, logs), the real program started by WebKitWebDriver with that
// environment, and helpers to drive the page. Every process is stopped by its pid; every wait is
// bounded.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, appendFileSync, readFileSync, rmSync, chmodSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { waitFor, privateBus } from './app.js';
import { startDriver, openSession, killProgram } from './webdriver.js';

// Generous: a sanitizer build of the program starts slowly on a busy machine.
const SESSION_START_MS = 45000;
const SCRIPT_MS = 15000;

// Stands in for docker, oc and kubectl: a journey here must never reach a real client.
const FAKE_TOOL = '#!/bin/sh\necho "fake $(basename "$0"): unexpected command line: $*" >&2\nexit 97\n';
const FAKE_CLI = fileURLToPath(new URL('../../fixtures/fake-cli', import.meta.url));

// The scripted docker, oc and kubectl of tests/fixtures/fake-cli in the rig's bin folder, with
// their state in `dir`: `scenario` is the shell fragment that answers each call.
function installFakeCli(bin, dir, env, scenario) {
  for (const tool of ['docker', 'oc', 'kubectl']) {
    rmSync(join(bin, tool));
    symlinkSync(FAKE_CLI, join(bin, tool));
  }
  writeFileSync(join(dir, 'scenario.sh'), scenario);
  env.FAKE_CLI_DIR = dir;
  return {
    state: (name) => join(dir, name),
    // The recorded calls, in order: {tool, call, pid, argv, kubeconfig?}.
    calls() {
      let text = '';
      try {
        text = readFileSync(join(dir, 'calls.jsonl'), 'utf8');
      } catch {
        return [];
      }
      return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
  };
}

export function makeRig() {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-journey-'));
  const folders = Object.fromEntries(['config', 'cache', 'run', 'home', 'bin', 'logs'].map((name) => [name, join(dir, name)]));
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  chmodSync(folders.run, 0o700);
  for (const tool of ['docker', 'oc', 'kubectl']) writeFileSync(join(folders.bin, tool), FAKE_TOOL, { mode: 0o755 });
  const dataFolder = join(folders.config, 'com.velmora.app');
  const settingsPath = join(dataFolder, 'settings.json');
  const bus = privateBus(dir);
  const env = {
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    VELMORA_AUTOMATION: '1',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    XDG_CONFIG_HOME: folders.config,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.run,
    HOME: folders.home,
    PATH: `${folders.bin}:/usr/bin:/bin`,
    TZ: 'UTC',
  };
  return {
    dir,
    ...folders,
    dataFolder,
    settingsPath,
    env,
    log(name, text = '') {
      const path = join(folders.logs, name);
      writeFileSync(path, text);
      return path;
    },
    append(path, text) {
      appendFileSync(path, text);
    },
    readSettings() {
      return JSON.parse(readFileSync(settingsPath, 'utf8'));
    },
    settingsText() {
      return readFileSync(settingsPath, 'utf8');
    },
    writeSettings(value) {
      mkdirSync(dataFolder, { recursive: true, mode: 0o700 });
      writeFileSync(settingsPath, JSON.stringify(value), { mode: 0o600 });
    },
    // Before startProgram.
    fakeCli(scenario) {
      return installFakeCli(folders.bin, dir, env, scenario);
    },
    remove() {
      bus.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The program the driver started: its child process.
function driverChild(driverPid) {
  try {
    const out = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(driverPid)], { encoding: 'utf8' });
    const row = out.trim().split('\n').map((l) => l.trim().split(/\s+/)).find(([, comm]) => comm === 'velmora');
    return row ? Number(row[0]) : null;
  } catch {
    return null;
  }
}

function bounded(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); }),
  ]);
}

// Starts the program under the driver and waits until the page has read its settings.
export async function startProgram(rig) {
  const driver = await startDriver(rig.env);
  let session;
  try {
    session = await bounded(openSession(driver), SESSION_START_MS, 'the WebDriver session');
  } catch (e) {
    killProgram(driverChild(driver.pid));
    await driver.stop();
    throw e;
  }
  const pid = await waitFor(() => driverChild(driver.pid), { what: 'the program' });
  const program = makeProgram(driver, session, pid);
  await session.manage().setTimeouts({ script: SCRIPT_MS });
  // Until the main module has run, window.app is the page's element of id "app".
  await program.until('return !!(window.app && Array.isArray(window.app.tabs) && window.app.settings)', 'the page to start', 30000);
  return program;
}

// The program is the driver's child: once it has exited it may stay a zombie until the driver
// reaps it, so its state is read rather than probed with a signal.
function exited(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z');
  } catch {
    return true;
  }
}

function makeProgram(driver, session, pid) {
  const program = {
    driver,
    session,
    pid,
    exec: (body, ...args) => session.executeScript(body, ...args),
    // Runs an async function body in the page; a throw comes back as {thrown}.
    async run(body, ...args) {
      const result = await session.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const args = Array.prototype.slice.call(arguments, 0, -1);
        (async (...args) => { ${body} })(...args).then(done, (e) => done({ thrown: String(e && e.message || e) }));`, ...args);
      if (result && typeof result === 'object' && 'thrown' in result) throw new Error(`in the page: ${result.thrown}`);
      return result;
    },
    // Waits until the script body returns a truthy value; answers that value.
    until(body, what, timeout = 10000, ...args) {
      return waitFor(() => session.executeScript(body, ...args).catch(() => false), { timeout, what });
    },
    // A back-end event as the shell delivers it: the payload as JSON text, parsed by the host script.
    dispatch(event, payload) {
      return session.executeScript('window.__velmoraDispatch__(arguments[0], JSON.parse(arguments[1]))', event, JSON.stringify(payload));
    },
    // Lines for a source of a tab, routed as the back end would send them.
    lines(tabIndex, slot, lines) {
      return session.executeScript('return app.tabs[arguments[0]].specs[arguments[1]].id', tabIndex, slot)
        .then((id) => program.dispatch('src:lines', { id, lines, marks: lines.map(() => 0) }));
    },
    async quit() {
      try {
        await bounded(session.quit(), 10000, 'the session end');
      } catch {
        // the session may have ended with the program
      }
      killProgram(exited(pid) ? null : pid);
      await driver.stop();
    },
    // Closes the window as the desktop does on SIGTERM.
    // Answers whether it ended by itself within the time-out.
    async terminate(timeout = 10000) {
      process.kill(pid, 'SIGTERM');
      return program.ended(timeout);
    },
    // Waits for the program to end by itself; answers whether it did within the time-out.
    async ended(timeout = 10000) {
      try {
        await waitFor(() => exited(pid), { timeout, what: 'the program to exit' });
        return true;
      } catch {
        return false;
      } finally {
        killProgram(exited(pid) ? null : pid);
        await driver.stop();
      }
    },
  };
  return program;
}

export async function pause(ms) {
  await sleep(ms);
}
