// The mixed log of the benchmarks as a generator, with no I/O, so that any engine's shell can run it:
// seeded, two sources interleaved (the application server's lines and the pods' lines), 0.1 %
// marker lines. Shares by line: 55 % ISO-prefixed application lines with levels, 20 %
// WebSphere/Maximo lines with BMXAA or CW message ids, 10 % Java traces (exception line, 10-40
// "at" frames, "Caused by:"), 10 % Liberty JSON records, 5 % pod-prefixed lines with a
// `--timestamps` prefix.

const MARKER_SHARE = 0.001;
const MEAN_TRACE_LINES = 28;

function random(seed) {
  let state = seed >>> 0 || 1;
  return (n) => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) % n;
  };
}

const pad = (n, w) => String(n).padStart(w, '0');

export function* mixedLines(count, seed = 42) {
  const rnd = random(seed);
  let t = Date.UTC(2026, 10, 5, 8, 0, 0);
  const iso = () => new Date((t += rnd(5))).toISOString();
  const level = () => ['INFO', 'INFO', 'INFO', 'DEBUG', 'INFO', 'WARN', 'INFO', 'DEBUG', 'ERROR', 'INFO', 'WARN', 'TRACE'][rnd(12)];
  const was = () => {
    const d = new Date((t += rnd(5)));
    const stamp = `${d.getUTCMonth() + 1}/${d.getUTCDate()}/26 ${d.getUTCHours()}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)}:${pad(d.getUTCMilliseconds(), 3)} GMT`;
    const id = rnd(3) === 0 ? `CWWKE${pad(rnd(9999), 4)}W` : `BMXAA${pad(rnd(9999), 4)}${'IWE'[rnd(3)]}`;
    return `[${stamp}] 0000${pad(rnd(256).toString(16), 2)}4e SystemOut     ${'OWE'[rnd(3)]} ${id} - [MXServer] [CID-CRON-${rnd(9999)}] operation on workorder ${rnd(99999)} took ${rnd(3000)} ms`;
  };
  const trace = () => {
    const lines = [`${iso()} ERROR [pool-${rnd(8)}-thread-${rnd(20)}] com.example.OrderService - request ${rnd(1e6)} failed`,
      'java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist'];
    const frames = 10 + rnd(31);
    for (let i = 0; i < frames; i++) lines.push(`\tat psdi.mbo.MboSet${rnd(40)}.fetchMbos(MboSet.java:${rnd(2000)})`);
    lines.push('Caused by: psdi.util.MXSystemException: BMXAA4214E - An unknown error has occurred.', `\t... ${rnd(60)} more`);
    return lines;
  };
  const liberty = () => JSON.stringify({
    ibm_datetime: iso(), loglevel: rnd(30) === 0 ? 'SEVERE' : 'INFO', ibm_threadId: '0000004e',
    module: 'com.ibm.ws.app.manager.AppMessageHelper', ibm_messageId: 'CWWKZ0001I',
    message: `CWWKZ0001I: Application maximo-all started in ${rnd(9)}.${rnd(9)} seconds.`,
  });
  const pod = () => `[pod/inst1-masdev-all-${rnd(4)}c9f/inst1-masdev-all] ${iso()} ${rnd(20) === 0 ? 'WARN ' : 'INFO '} GET https://maximo.example.com/maximo/oslc/os/mxwo ${rnd(20) === 0 ? 503 : 200}`;
  const app = () => `${iso()} ${level()} [pool-${rnd(8)}-thread-${rnd(20)}] com.example.Worker - processed item ${rnd(1e6)} from 10.0.${rnd(255)}.${rnd(255)} in ${rnd(900)} ms`;
  const marker = () => {
    const d = new Date(t);
    return `──── file rotated (${pad(d.getUTCHours(), 2)}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)} UTC) ────`;
  };
  // Weights per event, so that the shares by line come out as above.
  const kinds = [[55, 0, app], [20, 0, was], [10 / MEAN_TRACE_LINES, 0, trace], [10, 1, liberty], [5, 1, pod]];
  const total = kinds.reduce((a, [w]) => a + w, 0);
  let made = 0;
  while (made < count) {
    if (rnd(1000000) < MARKER_SHARE * 1000000) {
      yield { s: rnd(2), text: marker(), mark: 1 };
      made++;
      continue;
    }
    let pick = (rnd(1000000) / 1000000) * total;
    let kind = kinds[0];
    for (const k of kinds) {
      kind = k;
      if ((pick -= k[0]) <= 0) break;
    }
    const produced = kind[2]();
    for (const text of Array.isArray(produced) ? produced : [produced]) {
      if (made >= count) break;
      yield { s: kind[1], text, mark: 0 };
      made++;
    }
  }
}

// The same lines in batches of one source each, at most `size` lines, as the flusher sends them.
export function* mixedBatches(count, size = 20000, seed = 42) {
  const open = [{ s: 0, lines: [], marks: [] }, { s: 1, lines: [], marks: [] }];
  for (const { s, text, mark } of mixedLines(count, seed)) {
    const b = open[s];
    b.lines.push(text);
    b.marks.push(mark);
    if (b.lines.length >= size) {
      yield b;
      open[s] = { s, lines: [], marks: [] };
    }
  }
  for (const b of open) if (b.lines.length) yield b;
}
