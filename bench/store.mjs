// Development loop for the log store: ingests a generated mixed log (WebSphere with Java traces,
// ISO lines, Liberty JSON behind pod prefixes; two sources) in 20,000-line batches, then trims and
// rebuilds a filter. Prints figures only; targets belong to the benchmarks that run in the web view.
//
//   node bench/store.mjs [--lines N] [--json FILE]     (N lines, also the buffer limit; default 1,000,000)

import { writeFileSync } from 'node:fs';
import { LogStore, yieldToEventLoop } from '../src/logstore.js';
import { compileFilter } from '../src/rules.js';

const BATCH = 20000;
const DEFAULT_LIMIT = 1000000;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

function generator(seed) {
  let state = seed;
  const rnd = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  let t = Date.UTC(2026, 10, 5, 8, 0, 0);
  const pad = (n, w) => String(n).padStart(w, '0');
  const was = (type, msg) => {
    const d = new Date((t += rnd(40)));
    const stamp = `${d.getUTCMonth() + 1}/${d.getUTCDate()}/26 ${d.getUTCHours()}:${pad(d.getUTCMinutes(), 2)}:${pad(d.getUTCSeconds(), 2)}:${pad(d.getUTCMilliseconds(), 3)} GMT`;
    return `[${stamp}] 0000${pad(rnd(256).toString(16), 2)}4e SystemOut     ${type} ${msg}`;
  };
  const iso = () => new Date((t += rnd(40))).toISOString();
  const trace = () => [
    'java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist',
    '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:509)',
    '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:461)',
    '\tat psdi.mbo.MboSet.fetchMbos(MboSet.java:812)',
    'Caused by: psdi.util.MXSystemException: BMXAA4214E - An unknown error has occurred.',
    '\t... 42 more',
  ];
  const sources = [
    () => {
      const k = rnd(100);
      if (k < 4) return [was('O', `05 Nov 2026 10:12:01:345 [ERROR] [MXServer] [CID-CRON-${rnd(9999)}] BMXAA6713E - The MBO fetch operation failed`), ...trace()];
      if (k < 10) return [was('W', `CWWKE0701W: slow response for request ${rnd(99999)}`)];
      if (k < 60) return [was('O', `05 Nov 2026 10:12:02:100 [INFO] [MXServer] [CID-UIASYNC-${rnd(999)}] (${rnd(3000)} ms) select * from workorder where status = 'APPR'`)];
      return [`${iso()} DEBUG [pool-${rnd(8)}] com.example.Worker - processed item ${rnd(1e6)} from 10.0.${rnd(255)}.${rnd(255)}`];
    },
    () => {
      const k = rnd(100);
      const prefix = `[pod/inst1-masdev-all-${rnd(4)}c9f/inst1-masdev-all] `;
      if (k < 50) {
        return [prefix + JSON.stringify({
          ibm_datetime: iso(), loglevel: k < 3 ? 'error' : 'info', ibm_threadId: '0000004e',
          module: 'com.ibm.ws.app.manager.AppMessageHelper', ibm_messageId: 'CWWKZ0001I',
          message: `CWWKZ0001I: Application maximo-all started in ${rnd(9)}.${rnd(9)} seconds.`,
        })];
      }
      return [`${prefix}${iso()} ${k < 55 ? 'WARN ' : 'INFO '} GET https://maximo.example.com/maximo/oslc/os/mxwo ${k < 52 ? 503 : 200}`];
    },
  ];
  // Batches of one source at a time, as the back end's flusher delivers them.
  return function* batches(total) {
    let made = 0;
    while (made < total) {
      const s = rnd(2);
      const lines = [];
      while (lines.length < BATCH && made + lines.length < total) lines.push(...sources[s]());
      lines.length = Math.min(lines.length, total - made);
      made += lines.length;
      // Batches reach the page as parsed event payloads: flat strings, as here.
      yield { s, lines: JSON.parse(JSON.stringify(lines)) };
    }
  };
}

// Times each stretch of a rebuild between two yields.
function blockTimer() {
  const blocks = [];
  let last = 0;
  return {
    blocks,
    start() {
      blocks.length = 0;
      last = performance.now();
    },
    stop() {
      blocks.push(performance.now() - last);
    },
    async yieldFn() {
      blocks.push(performance.now() - last);
      await yieldToEventLoop();
      last = performance.now();
    },
  };
}

function ingest(st, batches) {
  let lines = 0;
  let largest = 0;
  let trimMs = null;
  const t0 = performance.now();
  for (const { s, lines: texts } of batches) {
    const trimmedBefore = st.trimmed ?? 0;
    const a = performance.now();
    st.append(s, texts);
    const ms = performance.now() - a;
    if ((st.trimmed ?? 0) > trimmedBefore) trimMs = ms;
    largest = Math.max(largest, ms);
    lines += texts.length;
  }
  return { lines, ms: performance.now() - t0, largest, trimMs };
}

async function main() {
  const total = Number(option('--lines', String(DEFAULT_LIMIT)));
  const batches = generator(42);
  const pregenerated = [...batches(total)];
  const timer = blockTimer();
  const st = new LogStore({ maxLines: total, yieldFn: timer.yieldFn });

  const load = ingest(st, pregenerated);
  // Past the limit's margin, so that one batch trims the buffer back to 95 %.
  const extra = ingest(st, [...batches(Math.max(0, st.maxLines * 1.05 - st.size) + BATCH)]);

  const filter = compileFilter({ levels: [4, 5], includes: [{ pattern: 'BMXAA\\d{4}[EW]|503', regex: true }], context: 1 });
  const r0 = performance.now();
  timer.start();
  await st.setFilter(filter);
  timer.stop();
  const rebuildMs = performance.now() - r0;

  const figures = {
    lines: load.lines,
    entries: st.nextEntry,
    ingestLinesPerSecond: Math.round(load.lines / (load.ms / 1000)),
    largestAppendMs: +Math.max(load.largest, extra.largest).toFixed(1),
    trimAppendMs: extra.trimMs === null ? null : +extra.trimMs.toFixed(1),
    trimmedLines: st.trimmed ?? 0,
    rebuildMs: +rebuildMs.toFixed(1),
    rebuildLongestBlockMs: +Math.max(...timer.blocks).toFixed(1),
    rebuildYields: timer.blocks.length - 1,
    viewLength: st.viewLength(),
    levelCounts: st.levelCounts,
  };
  for (const [k, v] of Object.entries(figures)) console.log(`${k.padEnd(24)} ${Array.isArray(v) ? v.join(' ') : v}`);
  const out = option('--json', null);
  if (out) writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
}

await main();
