// Lines of a megabyte from a local command in the real program: every line reaches the page
// whole and in order, in batches that stay bounded in bytes, and the command's end comes after
// its last line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeRig, startProgram } from './support/rig.js';

const rig = makeRig();
let app;

before(async () => {
  app = await startProgram(rig);
});

after(async () => {
  await app?.quit();
  rig.remove();
});

test('lines of a megabyte from a command all arrive whole, in order, in batches bounded in bytes', async () => {
  const count = 24;
  const size = 1000000;
  // Line i: its number in six digits, a space, then "x" up to `size` bytes.
  const command = `i=0; while [ $i -lt ${count} ]; do printf '%06d ' $i; head -c ${size - 7} /dev/zero | tr '\\0' x; echo; i=$((i+1)); done`;
  // Each batch as the page receives it (an array, or one joined text; no line here is kept apart
  // from it), seen by a listener of its own beside the app's.
  await app.exec(`window.longBatches = [];
    window.__VELMORA_HOST__.listen('src:lines', (b) => {
      const texts = Array.isArray(b.lines) ? b.lines : b.lines.text.split('\\n');
      window.longBatches.push({ id: b.id, lines: texts.length, bytes: texts.reduce((n, t) => n + t.length, 0), statusSeen: !!window.longEnded });
    });`);
  await app.run('await app.openSpecs([{ kind: "command", host: "local", command: arguments[0], label: "long" }])', command);
  const id = await app.exec('return app.active.specs[0].id');
  await app.exec(`window.__VELMORA_HOST__.listen('src:status', (s) => { if (s.id === arguments[0] && s.state === 'ended') window.longEnded = true; });`, id);
  await app.until('return app.active.status[arguments[0]]?.state === "ended"', 'the command ended', 120000, id);
  const got = await app.exec(`const s = app.active.store;
    const lines = [];
    for (let i = s.firstId; i < s.nextId; i++) { const t = s.line(i).t; lines.push({ n: t.slice(0, 6), length: t.length, whole: /^\\d{6} x+$/.test(t) }); }
    return { lines, batches: window.longBatches.filter((b) => b.id === arguments[0]) };`, id);
  assert.equal(got.lines.length, count);
  got.lines.forEach((line, i) => assert.deepEqual(line, { n: String(i).padStart(6, '0'), length: size, whole: true }, `line ${i}`));
  assert.equal(got.batches.reduce((n, b) => n + b.lines, 0), count);
  assert.ok(got.batches.length >= count / 4, `${got.batches.length} batches`);
  for (const b of got.batches) {
    assert.ok(b.bytes <= 4 << 20, `a batch of ${b.bytes} bytes`);
    assert.equal(b.statusSeen, false, 'no line after the end');
  }
});
