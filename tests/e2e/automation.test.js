// The real bridge, the page's lock-down and WebDriver automation, driven by WebKitWebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeHome, waitFor, windowGeometry, xdotool } from './support/app.js';
import { startDriver, openSession, sessionCapabilities, programPid, killProgram, endJourney } from './support/webdriver.js';

const home = makeHome();
let driver;
let session;
let pid;

before(async () => {
  driver = await startDriver({ ...home.env, VELMORA_AUTOMATION: '1' });
  session = await openSession(driver);
  pid = await waitFor(() => programPid(), { what: 'the program window' });
});

after(() => endJourney({ session, driver, home }));

const inPage = (body) => session.executeAsyncScript(`
  const done = arguments[arguments.length - 1];
  (async () => { ${body} })().then(done, (e) => done({ thrown: String(e && e.message || e) }));
`);

test('the page runs on our scheme at 1400 x 900 with the host API in place', async () => {
  const facts = await inPage(`return {
    href: location.href, width: innerWidth, height: innerHeight,
    host: typeof window.__VELMORA_HOST__?.invoke, frozen: Object.isFrozen(window.__VELMORA_HOST__) };`);
  assert.equal(facts.href, 'velmora://app/index.html');
  assert.equal(facts.width, 1400);
  assert.equal(facts.height, 900);
  assert.equal(facts.host, 'function');
  assert.equal(facts.frozen, true);
});

test('an inline script does not run while script-written styles apply', async () => {
  const result = await inPage(`
    window.__inlineRan = false;
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true';
    document.body.appendChild(script);
    const box = document.createElement('div');
    box.style.color = 'rgb(1, 2, 3)';
    document.body.appendChild(box);
    await new Promise((r) => setTimeout(r, 100));
    let evalBlocked = false;
    try { eval('1'); } catch (e) { evalBlocked = e instanceof EvalError; }
    return { ran: window.__inlineRan, color: getComputedStyle(box).color, evalBlocked };`);
  assert.deepEqual(result, { ran: false, color: 'rgb(1, 2, 3)', evalBlocked: true });
});

test('unknown paths answer the page, style sheets come as text/css, pages carry the policy', async () => {
  const result = await inPage(`
    const page = await fetch('/nope');
    const root = await fetch('/');
    const css = await fetch('/styles.css');
    return { nope: await page.text(), root: await root.text(), css: css.headers.get('content-type'),
             csp: root.headers.get('content-security-policy'), status: page.status };`);
  assert.equal(result.status, 200);
  assert.equal(result.nope, result.root);
  assert.match(result.nope, /<html/i);
  assert.match(result.css, /^text\/css/);
  assert.equal(result.csp, "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self'");
});

test('the bridge rejects unknown commands and malformed messages, and answers calls', async () => {
  const result = await inPage(`
    const host = window.__VELMORA_HOST__;
    const outcome = (p) => p.then((v) => ({ value: v }), (e) => ({ error: e.message }));
    return {
      upper: await outcome(host.invoke('Call', { ch: 'settings:get', args: [] })),
      other: await outcome(host.invoke('call2', {})),
      raw: await outcome(window.webkit.messageHandlers.velmora.postMessage('not json')),
      number: await outcome(window.webkit.messageHandlers.velmora.postMessage(5)),
      nocmd: await outcome(window.webkit.messageHandlers.velmora.postMessage('{"args":{}}')),
      theme: await outcome(host.setTheme('purple')),
      dark: await outcome(host.setTheme('dark')),
      call: await outcome(host.invoke('call', { ch: 'app:info', args: [] })),
    };`);
  assert.match(result.upper.error, /Unknown command: Call/);
  assert.match(result.other.error, /Unknown command: call2/);
  assert.match(result.raw.error, /not JSON/);
  assert.match(result.number.error, /must be a JSON text/);
  assert.match(result.nocmd.error, /names no command/);
  assert.ok(result.theme.error);
  assert.deepEqual(result.dark, { value: null });
  assert.ok('value' in result.call || /Unknown/.test(result.call.error), JSON.stringify(result.call));
});

// window.close(), moveTo and resizeTo are left to the development-script journey: under automation
// WebKit lets them act for the driver.
test('the page cannot navigate away or open windows', async () => {
  const result = await inPage(`
    const opened = window.open('velmora://app/index.html');
    const frame = document.createElement('iframe');
    frame.src = 'https://example.invalid/';
    document.body.appendChild(frame);
    await new Promise((r) => setTimeout(r, 300));
    let frameHref = null;
    try { frameHref = frame.contentWindow.location.href; } catch (e) { frameHref = 'blocked'; }
    frame.remove();
    return { opened: opened === null, width: innerWidth, frameHref };`);
  assert.equal(result.opened, true);
  assert.equal(result.width, 1400);
  assert.notEqual(result.frameHref, 'https://example.invalid/');
  await session.executeScript("location.href = 'https://example.invalid/'");
  await sleep(500);
  assert.equal(await session.executeScript('return location.href'), 'velmora://app/index.html');
  assert.ok(programPid(), 'the window is still there');
});

// Listened to while the event goes down: the page's own shortcut handler stops these keys.
test('zoom keys reach the page and do not zoom it', async () => {
  await session.executeScript(`window.__keys = []; addEventListener('keydown', (e) => { if (e.ctrlKey && !['Control', 'Shift'].includes(e.key)) window.__keys.push(e.key); }, true);`);
  const window = windowGeometry(pid);
  xdotool('mousemove', window.x + 700, window.y + 450, 'click', 1);
  xdotool('windowfocus', '--sync', window.id);
  xdotool('key', '--delay', '50', 'ctrl+equal', 'ctrl+plus', 'ctrl+minus', 'ctrl+0');
  const keys = await waitFor(async () => {
    const seen = await session.executeScript('return window.__keys');
    return seen.length >= 4 && seen;
  }, { timeout: 5000, what: 'the keys' });
  assert.deepEqual(keys, ['=', '+', '-', '0']);
  const result = await session.executeScript('return { width: innerWidth, ratio: devicePixelRatio }');
  assert.deepEqual(result, { width: 1400, ratio: 1 });
});

test('ending the session ends the program', async () => {
  await session.quit();
  session = null;
  await waitFor(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, { timeout: 10000, what: 'the program to end' });
});

test('without VELMORA_AUTOMATION no session starts', async () => {
  const plain = await startDriver({ ...home.env, VELMORA_AUTOMATION: '' });
  let started = null;
  try {
    const answer = await fetch(`${plain.url}/session`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: sessionCapabilities() } }),
      signal: AbortSignal.timeout(6000),
    }).then((r) => r.json(), (e) => ({ timedOut: e.name === 'TimeoutError' || e.name === 'AbortError' }));
    started = await waitFor(() => programPid(), { timeout: 5000, what: 'the program window' }).catch(() => null);
    assert.ok(answer.timedOut || answer.value?.error, `no session: ${JSON.stringify(answer)}`);
    assert.ok(!answer.value?.sessionId);
  } finally {
    killProgram(started ?? programPid());
    await plain.stop();
  }
});
