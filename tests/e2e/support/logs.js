// Logs the filter, search and line-action journeys open, and the way they open them: the real
// file source where this build has it, else the lines sent as the back end would send them.
import { startProgram } from './rig.js';

const LONG_HEAD = '2026-11-05T10:00:11.000Z INFO long line ';
const LONG_LINE = LONG_HEAD + 'x'.repeat(6000 - LONG_HEAD.length);

// All six levels, times on two days (the newest entry in the past), a stack trace, a JSON line
// with a timestamp prefix and a two-line message, a brace line that is no JSON, a WebSphere line,
// a line with three matches of "timeout" and a 6,000-character line.
export const MIXED = [
  'plain start line without level or time',
  '2026-11-04T22:00:00.000Z INFO  [main] started yesterday',
  '2026-11-05T09:40:00.000Z DEBUG [main] reading configuration',
  '2026-11-05T09:50:00.000Z TRACE [main] entering loop',
  '2026-11-05T09:55:00.000Z WARN  [pool] pool at 80% capacity',
  '2026-11-05T09:56:00.000Z ERROR [worker-3] request failed',
  'java.lang.IllegalStateException: payment service unavailable',
  '\tat com.example.pay.Client.charge(Client.java:42)',
  'Caused by: java.net.SocketTimeoutException: connect timed out',
  '2026-11-05T10:00:00.000Z INFO  [main] ten o\'clock',
  '2026-11-05T10:00:05.999Z INFO  [main] last millisecond of the fifth second',
  '2026-11-05T10:00:06.000Z INFO  [main] the sixth second',
  '2026-11-05T10:00:07.000Z WARN  [worker-2] timeout waiting for lock, timeout=30s, next timeout in 60s',
  '2026-11-05T10:00:08.000Z {"type":"liberty_message","message":"first line\\nsecond line","loglevel":"INFO","ibm_datetime":"2026-11-05T10:00:08.000+0000"}',
  '{oops this is no json',
  '[11/5/26 10:00:09:000 UTC] 0000002a SessionMgr    I   Session 42 closed after 1500 ms',
  '2026-11-05T10:00:10.000Z ERROR [worker-1] second failure',
  LONG_LINE,
];

export const AT = Object.fromEntries([
  ['untimed', 0], ['yesterday', 1], ['error', 5], ['fifth', 10], ['sixth', 11], ['triple', 12], ['json', 13],
  ['oops', 14], ['session', 15], ['error2', 16], ['long', 17],
]);

// Opens `lines` as the file `name` of the rig in a tab of its own and waits for all of them.
export async function openLog(app, rig, name, lines) {
  const path = rig.log(name, `${lines.join('\n')}\n`);
  await app.run('await app.openLocalFiles([arguments[0]])', path);
  await app.until('return app.active.store.size === arguments[0]', `the ${lines.length} lines of ${name}`, 60000, lines.length);
  return path;
}

// The program started with `lines` open as the file `name`.
export async function startWithLog(rig, name, lines) {
  const app = await startProgram(rig);
  await openLog(app, rig, name, lines);
  return app;
}

// Ends the program and removes the rig's folders.
export async function stopWithRig(app, rig) {
  await app?.quit();
  rig.remove();
}

// Waits up to 10 s for a script condition.
export const until = (app, body, what, ...args) => app.until(body, what, 10000, ...args);

export const untilToast = (app, text) => until(app,
  'return [...document.querySelectorAll("#toast-root .toast")].some((t) => t.textContent === arguments[0])', `the toast "${text}"`, text);

export const clearToasts = (app) => app.exec('document.querySelector("#toast-root").replaceChildren()');
