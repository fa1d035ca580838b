// The black-box pipeline: velmora-headless reads a "src:start" line on standard input and its
// event lines on standard output are counted and checked, with the real serialiser and output
// path in between. Prints one JSON object in the shape of bench_pipeline's.
//
//   node bench/headless.mjs HEADLESS_BIN static FILE | command "CMD"
import { spawn } from 'node:child_process';
import { statSync } from 'node:fs';
import { createInterface } from 'node:readline';

const [bin, scenario, target] = process.argv.slice(2);
const spec = scenario === 'command'
  ? { id: 'bench', kind: 'command', host: 'local', command: target }
  : { id: 'bench', kind: 'file', host: 'local', path: target, follow: false };

const check = { lines: 0, expected: 0, lost: 0, duplicated: 0, reordered: 0, unnumbered: 0, last: -1 };
function take(line) {
  check.lines++;
  const m = /^\d+/.exec(line);
  if (!m) {
    check.unnumbered++;
    return;
  }
  const seq = Number(m[0]);
  if (seq === check.expected) check.expected++;
  else if (seq > check.expected) {
    check.lost += seq - check.expected;
    check.expected = seq + 1;
  } else if (seq === check.last) check.duplicated++;
  else check.reordered++;
  check.last = seq;
}

const child = spawn(bin, [], { stdio: ['pipe', 'pipe', 'inherit'] });
const started = performance.now();
let events = 0;
let payloadBytes = 0;
let status = null;
const finished = new Promise((resolve) => {
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (text) => {
    if (!text.startsWith('{"event"')) return;
    const event = JSON.parse(text);
    if (event.event === 'src:lines') {
      events++;
      payloadBytes += text.length;
      for (const line of event.payload.lines) take(line);
    } else if (event.event === 'src:status') {
      status = event.payload;
      if (status.state === 'ended' || status.state === 'error') resolve(performance.now());
    }
  });
});
child.stdin.write(JSON.stringify({ id: 1, cmd: 'call', args: { ch: 'src:start', args: [spec] } }) + '\n');
const done = await finished;
child.stdin.end();
await new Promise((resolve) => child.on('exit', resolve));

const seconds = (done - started) / 1000;
const inputBytes = scenario === 'command' ? payloadBytes : statSync(target).size;
console.log(JSON.stringify({
  scenario, target, sink: 'headless', seconds, events, payload_bytes: payloadBytes, input_bytes: inputBytes,
  lines: check.lines, mean_batch: events ? check.lines / events : 0, lines_per_s: check.lines / seconds,
  mb_per_s: inputBytes / 1e6 / seconds, lost: check.lost, duplicated: check.duplicated, reordered: check.reordered,
  unnumbered: check.unnumbered, last_status: JSON.stringify(status),
}));
