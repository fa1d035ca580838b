// WebKitWebDriver around the real program. The driver starts the program itself (with the
// driver's environment), so the test gives the driver the program's environment.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder } from 'selenium-webdriver';
import { BIN, forgetAccessibilityBus, quietDesktop, waitFor, windowGeometry, xdotool } from './app.js';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export async function startDriver(env) {
  forgetAccessibilityBus();
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...process.env, ...quietDesktop, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const url = `http://127.0.0.1:${port}`;
  await waitFor(async () => {
    try {
      return (await fetch(`${url}/status`, { signal: AbortSignal.timeout(1000) })).ok;
    } catch {
      return false;
    }
  }, { timeout: 10000, what: 'WebKitWebDriver' });
  return {
    url,
    pid: child.pid,
    get stderr() { return stderr; },
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      process.kill(child.pid, 'SIGTERM');
      if (await Promise.race([exited, sleep(3000).then(() => 'timeout')]) === 'timeout') {
        process.kill(child.pid, 'SIGKILL');
        await exited;
      }
    },
  };
}

export const sessionCapabilities = () => ({
  browserName: 'Velmora',
  'webkitgtk:browserOptions': { binary: BIN, args: [] },
});

export async function openSession(driver) {
  return new Builder().usingServer(driver.url).withCapabilities(sessionCapabilities()).build();
}

// The pid of the program the driver started, found through its window.
export function programPid() {
  try {
    return Number(xdotool('search', '--onlyvisible', '--name', '^Velmora$', 'getwindowpid').trim().split('\n')[0]) || null;
  } catch {
    return null;
  }
}

export function killProgram(pid) {
  if (!pid) return;
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

// Ends a journey that drives its own session: the session, the program, the driver, the home.
export async function endJourney({ session, driver, home }) {
  try {
    if (session) await session.quit();
  } catch {
    // the session may have ended with the program
  }
  killProgram(programPid());
  await driver?.stop();
  home.remove();
}

export { windowGeometry };
