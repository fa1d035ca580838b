// Turns one bench/run's results folder into the markdown report and its JSON.
//   node bench/report.mjs RESULTS_DIR REPORT.md report.json
import { readFileSync, readdirSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [dir, mdPath, jsonPath] = process.argv.slice(2);
const read = (name) => {
  const path = join(dir, name);
  if (!existsSync(path)) return null;
  const text = readFileSync(path, 'utf8');
  try {
    // Google Benchmark writes a counter it could not compute as a bare Infinity or NaN.
    return JSON.parse(text.replace(/:\s*-?(?:Infinity|NaN|inf|nan)\b/g, ': null'));
  } catch {
    return text.trim();
  }
};

const machine = read('machine.json') ?? {};
const components = (read('components.json')?.benchmarks ?? []).filter((b) => !b.error_occurred);
const pipeline = Object.fromEntries(existsSync(join(dir, 'pipeline'))
  ? readdirSync(join(dir, 'pipeline')).map((f) => [f.replace(/\.json$/, ''), read(join('pipeline', f))]) : []);
const compare = Object.fromEntries(existsSync(join(dir, 'compare'))
  ? readdirSync(join(dir, 'compare')).map((f) => [f.replace(/\.(json|txt)$/, ''), read(join('compare', f))]) : []);
// page.json, page-2.json, ...: one per run of the page benchmarks.
const pageRuns = existsSync(dir) ? readdirSync(dir).filter((f) => /^page(-[0-9]+)?\.json$/.test(f))
  .sort((a, b) => (Number(a.match(/[0-9]+/)?.[0] ?? 1) - Number(b.match(/[0-9]+/)?.[0] ?? 1))).map((f) => read(f)).filter((r) => r && typeof r === 'object') : [];
const delivery = read('delivery.json');
const loadAfter = read('load_after.txt');
const glogg = read('glogg.json');

// ---------------------------------------------------------------- medians over the runs

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
// Every number is the median of that number over the runs that have it; anything else (texts,
// lists, a "not measured") is the first run's.
function medianOf(runs) {
  const [first] = runs;
  if (typeof first === 'number') {
    const numbers = runs.filter((v) => typeof v === 'number' && Number.isFinite(v));
    return numbers.length ? median(numbers) : first;
  }
  if (!first || typeof first !== 'object' || Array.isArray(first) || 'notMeasured' in first) {
    return first;
  }
  const measured = runs.filter((r) => r && typeof r === 'object' && !('notMeasured' in r));
  return Object.fromEntries(Object.keys(first).map((k) => [k, medianOf(measured.map((r) => r[k]))]));
}
const page = pageRuns.length ? medianOf(pageRuns) : {};
// ---------------------------------------------------------------- limits, from the code itself

const repo = fileURLToPath(new URL('..', import.meta.url));
// The first number `pattern` captures in the source file `path`, or null when it is not found.
function fromCode(path, pattern) {
  try {
    const m = readFileSync(join(repo, path), 'utf8').match(pattern);
    return m ? Number(m[1].replace(/'/g, '')) : null;
  } catch {
    return null;
  }
}
const PENDING_LINES = fromCode('backend/src/lines/source_output.h', /pending_lines\s*=\s*([0-9']+)/);
const FLUSH_MS = fromCode('backend/src/lines/source_output.h', /run_flusher[^;]*milliseconds\(([0-9']+)\)/s);
const POLL_MS = fromCode('backend/src/sources/file_tail.h', /milliseconds poll\{([0-9']+)\}/);
const READ_BUFFER = fromCode('backend/src/sources/file_tail.cpp', /kReadBuffer\s*=\s*([0-9']+)/);

const cell = (text) => String(text).replace(/\|/g, '\\|');
const fixed = (v, d = 1) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(d) : 'not measured');
// A table cell: blank where a figure does not apply.
const num = (v, d = 1) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(d) : '');
const millions = (v) => (typeof v === 'number' ? (v / 1e6).toFixed(2) : 'not measured');
const component = (name) => components.find((b) => b.name === name);
const gbps = (b) => (b ? b.bytes_per_second / 1e9 : null);

// ---------------------------------------------------------------- derived figures

const scanRate = (profile) => gbps(component(`L0/crlf_scan/${profile}`));
const memcpyRate = gbps(component('L0/memcpy/P1'));
const firstTouch = component('L0/first_touch/64MiB');
const handNsPerLine = component('L1/serialise_hand/P1')?.ns_per_line ?? null;
// (pending lines + one read's lines) per (flush period + the time to serialise them): the
// back-pressure ceiling. A read's lines: the tail's read buffer over P1's measured mean line.
const staticP1 = pipeline['A-P1-tmpfs-check'];
const meanLineBytes = staticP1?.mb_per_s && staticP1?.lines_per_s ? (staticP1.mb_per_s * 1e6) / staticP1.lines_per_s : null;
const CHUNK_LINES = READ_BUFFER && meanLineBytes ? Math.round(READ_BUFFER / meanLineBytes) : null;
const ceilingKnown = [PENDING_LINES, FLUSH_MS, CHUNK_LINES, handNsPerLine].every((v) => typeof v === 'number');
const flushSeconds = ceilingKnown ? ((PENDING_LINES + CHUNK_LINES) * handNsPerLine) / 1e9 : null;
const ceiling = ceilingKnown ? (PENDING_LINES + CHUNK_LINES) / (FLUSH_MS / 1000 + flushSeconds) : null;
const followLines = (() => {
  const first = Array.isArray(compare.follow) ? compare.follow[0]?.average : null;
  if (!first) return null;
  const m = String(first).match(/([0-9.]+)([kMG]?)\/s/);
  return m ? Number(m[1]) * { '': 1, k: 1e3, M: 1e6, G: 1e9 }[m[2]] : null;
})();
const hyperfineMean = (set, name) => compare[set]?.results?.find((r) => r.command === name)?.mean ?? null;
const hyperfineSpread = (set, name) => {
  const times = compare[set]?.results?.find((r) => r.command === name)?.times;
  return Array.isArray(times) && times.length > 1 ? [Math.min(...times), Math.max(...times)] : null;
};

// ---------------------------------------------------------------- load

// The run counts as quiet while the 1-minute load average stays under a quarter of the cores;
// figures measured beside other work are shown, never judged against a goal.
const loadOf = (text) => Number(String(text ?? '').match(/[0-9.]+/)?.[0] ?? NaN);
const worstLoad = Math.max(...[loadOf(machine.load_before), loadOf(loadAfter)].filter(Number.isFinite));
const underLoad = Number.isFinite(worstLoad) && worstLoad > (machine.cores ?? 8) / 4 ? worstLoad : null;
const NOT_JUDGED = 'not judged (under load)';

// ---------------------------------------------------------------- targets

const rows = [];
function target(name, measured, limit, unit, higherIsBetter = false) {
  let verdict = 'not measured';
  if (typeof measured === 'number' && Number.isFinite(measured) && underLoad) {
    verdict = NOT_JUDGED;
  } else if (typeof measured === 'number' && Number.isFinite(measured)) {
    const met = higherIsBetter ? measured >= limit : measured <= limit;
    const off = limit === 0 ? null : `${(Math.abs(measured - limit) / limit * 100).toFixed(0)} %`;
    verdict = met ? (off ? `met (${off} ${higherIsBetter ? 'above' : 'under'})` : 'met')
      : `missed by ${fixed(Math.abs(measured - limit), unit === 's' ? 2 : 1)} ${unit}${off ? ` (${off})` : ''}`;
  }
  rows.push({ name, target: `${higherIsBetter ? '≥' : '≤'} ${limit} ${unit}`, measured: typeof measured === 'number' ? `${fixed(measured, unit === 's' ? 2 : 1)} ${unit}` : 'not measured', verdict });
}

const measured = (v) => (v && typeof v === 'object' && !('notMeasured' in v) ? v : null);
// In the order the benchmark runs them (the driver may hand the object back in another).
const REBUILD_ORDER = ['plain text', 'case-insensitive regex', 'exclude', 'all of two includes', 'level set', 'context 3', 'time range, context 3', 'superseded at 50 %'];
// The steps of one run of the page benchmarks (or of their medians).
function pageSteps(run) {
  const b2 = measured(run.rebuilds) ?? {};
  const b3 = measured(run.scroll) ?? {};
  const b4 = measured(run.tail);
  const curve = b4?.memory ?? [];
  return {
    e2e: measured(run.load),
    b1: measured(run.ingest) ?? {},
    b2Cases: Object.entries(b2).filter(([, v]) => v && typeof v === 'object' && ('ms' in v || 'notMeasured' in v))
      .sort(([a], [b]) => (REBUILD_ORDER.indexOf(a) + 1 || 99) - (REBUILD_ORDER.indexOf(b) + 1 || 99)),
    b3,
    b3Modes: Object.entries(b3).filter(([, v]) => v && v.frames),
    b4,
    b5: measured(run.cliffs),
    entry: measured(run.entry) ?? {},
    curve,
    fullAt: b4?.atLimitAt ? curve.findIndex((m) => m.at >= b4.atLimitAt) : -1,
    linesText: `${(run.lines ?? 0).toLocaleString('en')} lines`,
  };
}
const { e2e, b1, b2Cases, b3Modes, b4, b5, curve, linesText } = pageSteps(page);
const unthrottled = pipeline['B-P1-tmpfs-unthrottled'];
const paced100k = pipeline['B-P1-tmpfs-paced-100000'];
const staticCheck = staticP1;
const rotating = pipeline['F-P1-tmpfs-rotating-100000'];

target('Pipeline (L2-B unthrottled) against its back-pressure ceiling', unthrottled?.lines_per_s && ceiling ? (unthrottled.lines_per_s / ceiling) * 100 : null, 80, '%', true);
target('L1 split P1 at 1 MiB pieces', gbps(component('L1/split/P1/1MiB/ansi')), 1, 'GB/s', true);
target('L1 split P2 with ANSI stripping', gbps(component('L1/split/P2/1MiB/ansi')) * 1000 || null, 300, 'MB/s', true);
target('L1 split P7 in 4 KiB pieces (no quadratic carry)', gbps(component('L1/split/P7/4KiB/ansi')) * 1000 || null, 500, 'MB/s', true);
target('Serialiser (hand-written)', component('L1/serialise_hand/P1')?.lines_per_s / 1e6 || null, 5, 'M lines/s', true);
target('L2-B unthrottled, check sink', unthrottled?.lines_per_s / 1e6 || null, 1.5, 'M lines/s', true);
target('L2-B unthrottled peak RSS above the start', unthrottled?.peak_rss_mib_above_base ?? null, 300, 'MiB');
target('L2-B paced at 100 k lines/s, lateness p99', paced100k?.lateness_ms?.p99 ?? null, 500, 'ms');
target('L2-A static 1 GiB with the JSON payload', staticCheck?.seconds ?? null, 4.5, 's');
target('L2-F lines lost across rotations (100 k lines/s)', rotating ? rotating.lost + rotating.duplicated + rotating.reordered : null, 0, 'lines');

// ---------------------------------------------------------------- the page's goal table

// One row per goal: Velmora's figure (the median over the page runs, with their range), lnav's in
// the same run where it has one, their ratio, glogg's, the goal and whether it was met. A figure
// that was not measured says why.
const why = (v) => (v && typeof v === 'object' && 'notMeasured' in v ? `not measured: ${v.notMeasured}` : 'not measured');
// `spreadText` follows Velmora's figure (its runs' range), `lnavNote` lnav's, `glogg` is that
// peer's cell as shown.
function goalRow(measure, value, unit, limit, { higherIsBetter = false, lnav = null, reason = null, digits = 1, limitText = null,
  spreadText = '', lnavNote = '', glogg: gloggCell = '' } = {}) {
  const ok = typeof value === 'number' && Number.isFinite(value);
  const figure = (v) => (digits === 0 && Math.abs(v) >= 10000 ? Math.round(v).toLocaleString('en') : fixed(v, digits));
  const shown = ok ? `${figure(value)} ${unit}${spreadText}` : (reason ?? 'not measured');
  const ratio = ok && typeof lnav === 'number' && lnav > 0 ? `${(value / lnav).toFixed(2)}×` : '';
  let verdict = '';
  const bound = typeof limit === 'string' ? Number(limit.replace(/,/g, '')) : limit;
  if (ok && typeof bound === 'number' && Number.isFinite(bound)) {
    verdict = underLoad ? NOT_JUDGED : (higherIsBetter ? value >= bound : value <= bound) ? 'met' : 'missed';
  }
  return [measure, shown, typeof lnav === 'number' ? `${figure(lnav)} ${unit}${lnavNote}` : '', ratio, gloggCell,
    limitText ?? `${higherIsBetter ? '≥' : '≤'} ${limit} ${unit}`, verdict];
}
const gloggRuns = Array.isArray(glogg?.runs) ? glogg.runs.filter((r) => typeof r.seconds === 'number') : [];
const gloggWhy = glogg?.not_measured ?? glogg?.runs?.find((r) => r.not_measured)?.not_measured ?? 'not measured';
const gloggFigure = (key, unit, digits) => {
  if (!gloggRuns.length) return `not measured: ${gloggWhy}`;
  const values = gloggRuns.map((r) => r[key]);
  const range = values.length > 1 ? ` (${Math.min(...values).toFixed(digits)}–${Math.max(...values).toFixed(digits)} over ${values.length} runs)` : '';
  return `${median(values).toFixed(digits)} ${unit}${range}`;
};
const hyperfineRange = (set, name, scale = 1, digits = 2) => {
  const r = hyperfineSpread(set, name);
  return r ? ` (${(r[0] * scale).toFixed(digits)}–${(r[1] * scale).toFixed(digits)})` : '';
};
const lnavLoadS = hyperfineMean('mixed', 'lnav -n load and count');
const lnavFilter = { 'plain text': 'lnav -n filter-in BMXAA4214E', 'case-insensitive regex': 'lnav -n filter-in case-insensitive regex', exclude: 'lnav -n filter-out com.example.Worker' };
// The user's own ways in (the filter bar, the Group button, the search box), with everything they
// set off around the store: each within its time goal where it has one, none blocking the page.
function userPathGoals(list, entry, reason) {
  const times = { 'filter bar: plain include': 300, 'Group button': 1000 };
  for (const name of ['filter bar: plain include', 'filter bar: cleared', 'Group button', 'search box: Enter', 'search box: Enter, no match']) {
    const v = entry[name];
    list.push([`${name}, until the store and the hit scan are done`, v?.ms, 'ms', times[name] ?? null,
      { digits: 0, reason: why(v) === 'not measured' ? reason : why(v), limitText: times[name] ? null : 'context' }]);
    list.push([`${name}, longest block`, v?.longestBlockMs, 'ms', 50, { digits: 0, reason: why(v) === 'not measured' ? reason : why(v) }]);
  }
}

// The delivery to the page (bench/delivery.mjs, one run): long lines from a local command and a
// live tail at the default limit.
function deliveryGoals() {
  const list = [];
  const ll = measured(delivery?.longlines);
  const tl = measured(delivery?.tail);
  const longWhy = why(delivery?.longlines ?? {});
  const count = delivery?.longLines ?? 0;
  const mb = fixed((delivery?.longBytes ?? 0) / 1e6, 0);
  list.push([`${count} lines of ${mb} MB from a local command: lines missing, cut or out of order`, ll ? count - (ll.inOrder ? ll.whole : 0) : null, 'lines', 0, { digits: 0, reason: longWhy }]);
  list.push([`${count} lines of ${mb} MB: longest block of the page`, ll?.longestBlockMs, 'ms', 50, { digits: 0, reason: longWhy }]);
  list.push([`${count} lines of ${mb} MB: the process tree's memory meanwhile, highest`, ll?.tree?.max, 'MB', null,
    { digits: 0, reason: longWhy, limitText: 'bounded (the store keeps at most 1 GiB of text)', spreadText: ll ? ` (lowest ${ll.tree?.min} MB, idle ${ll.idle?.treeMB} MB)` : '' }]);
  const rate = (delivery?.tailRate ?? 0).toLocaleString('en');
  const tailWhy = why(delivery?.tail ?? {});
  list.push([`a followed file written at ${rate} lines/s for ${delivery?.tailS ?? '?'} s: lines that never reached the store`, tl ? tl.written - tl.received : null, 'lines', 0, { digits: 0, reason: tailWhy }]);
  list.push([`that live tail: the process tree above the idle program at its peak`, tl?.treeAboveIdleMB, 'MB', 400, { digits: 0, reason: tailWhy, limitText: '≤ +400 MB' }]);
  return list;
}

// The goals' arguments for goalRow, from one run of the page benchmarks (or their medians).
function goalsOf(page) {
const { e2e, b1, b2Cases, b3, b3Modes, b4, b5, entry, curve, fullAt, linesText } = pageSteps(page);
const list = [];
const goal = (...args) => list.push(args);
const fileMB = (page.fixture?.bytes ?? 0) / 1e6;
const loadLimitS = lnavLoadS === null ? null : lnavLoadS * 0.8;
goal(`open the mixed log (${linesText}, ${fixed(fileMB, 0)} MB) with "Everything", to painted`, e2e ? e2e.paintMs / 1000 : null, 's', loadLimitS,
  { lnav: lnavLoadS, digits: 2, reason: why(page.load), limitText: lnavLoadS === null ? '≤ 0.8 × lnav -n (lnav not measured)' : `≤ 0.8 × lnav -n (${fixed(loadLimitS, 2)} s)`,
    lnavNote: hyperfineRange('mixed', 'lnav -n load and count'),
    glogg: `${gloggFigure('seconds', 's', 2)}, start to indexed` });
const memAbove = page.loadedMemory && page.idleMemory && !page.loadedMemory.notMeasured && !page.idleMemory.notMeasured
  ? page.loadedMemory.rssMB - page.idleMemory.rssMB : null;
goal('resident memory of the process tree above idle, after that load', memAbove, 'MB', fileMB ? fileMB * 1.5 : null, { digits: 0, reason: why(page.loadedMemory ?? page.load),
  limitText: `≤ 1.5 × the file's bytes (${fixed(fileMB * 1.5, 0)} MB)`, glogg: `${gloggFigure('rss_mb', 'MB', 0)} in all, once indexed` });
const grouped = b1['group on, JSON off'];
goal('`LogStore.append`, grouping and levels on, 20,000-line batches', grouped?.linesPerSecond, 'lines/s', '2,000,000', { higherIsBetter: true, digits: 0, reason: why(page.ingest) });
goal('largest 20,000-line append', grouped?.largestAppendMs, 'ms', 16, { reason: why(page.ingest) });
// Velmora's rebuild runs on a tab already loaded; lnav's command loads the file first, so its
// load is taken off its filter time to compare like with like.
for (const [name, v] of b2Cases) {
  const lnavS = lnavFilter[name] ? hyperfineMean('mixed', lnavFilter[name]) : null;
  const lnavMs = lnavS === null || lnavLoadS === null ? null : Math.max(0, lnavS - lnavLoadS) * 1000;
  goal(`filter rebuild: ${name}`, v.ms, 'ms', 300, { lnav: lnavMs, digits: 0, reason: why(v),
    lnavNote: lnavMs === null ? '' : ` (${fixed(lnavS * 1000, 0)} ms with its load)` });
}
if (!b2Cases.length) goal('filter rebuilds', null, 'ms', 300, { reason: why(page.rebuilds) });
const longestRebuildBlock = b2Cases.filter(([, v]) => typeof v.longestBlockMs === 'number').map(([, v]) => v.longestBlockMs);
goal('filter rebuild, longest main-thread block (all cases)', longestRebuildBlock.length ? Math.max(...longestRebuildBlock) : null, 'ms', 50, { digits: 0, reason: why(page.rebuilds) });
goal('Group toggle (`reprocess`), total', b5?.reprocessMs, 'ms', 1000, { digits: 0, reason: why(page.cliffs) });
goal('Group toggle, longest block', b5?.reprocessLongestBlockMs, 'ms', 50, { digits: 0, reason: why(page.cliffs) });
userPathGoals(list, entry, why(page.entry));
goal(`first \`timeSpan()\` over ${linesText}`, b5?.firstTimeSpanMs, 'ms', 300, { digits: 0, reason: why(page.cliffs) });
for (const mode of ['row', 'page', 'jump']) {
  const v = b3[mode];
  const plain = b3[`plain element, ${mode}`];
  const p95 = v?.frames?.p95;
  const plainP95 = plain?.frames?.p95;
  goal(`scroll frame interval p95, ${mode} (plain element p50 ${fixed(plain?.frames?.p50)} ms, p95 ${fixed(plainP95)} ms)`,
    p95, 'ms', typeof plainP95 === 'number' ? plainP95 * 1.1 : null,
    { reason: why(page.scroll), limitText: `≤ 1.1 × the plain element's p95 (${fixed(typeof plainP95 === 'number' ? plainP95 * 1.1 : null)} ms)` });
}
for (const mode of ['row', 'page', 'jump']) {
  const lines = b3[`plain element with the lines, ${mode}`];
  if (lines) goal(`scroll frame interval p95, ${mode}, a plain element showing the same lines (its text rewritten at each step)`, lines.frames.p95, 'ms', null, { limitText: 'context' });
}
for (const mode of ['wrap, row', 'rules and search off, row']) if (b3[mode]) goal(`scroll frame interval p95, ${mode}`, b3[mode].frames.p95, 'ms', null, { limitText: 'context' });
if (b3.ruler) goal(`overview ruler, one draw (${(page.lines ?? 0).toLocaleString('en')} lines, ${b3.ruler.hits.toLocaleString('en')} search hits; drawn at most every 700 ms)`, b3.ruler.drawMs?.p50, 'ms', null, { limitText: 'context' });
const paints = b3Modes.filter(([k, v]) => !k.startsWith('plain') && v.paintMs?.count).map(([, v]) => v.paintMs.p95);
goal('paint p95, worst scroll mode', paints.length ? Math.max(...paints) : null, 'ms', 8, { reason: why(page.scroll) });
goal(`live tail: lines/s reaching the store (writer offering ${(page.tailRate ?? 0).toLocaleString('en')} lines/s)`, b4?.linesPerSecond, 'lines/s', '500,000', { higherIsBetter: true, digits: 0, reason: why(page.tail) });
goal('live tail: lines lost or out of order', b4 && typeof b4.lost === 'number' ? b4.lost + (b4.reordered ?? 0) : null, 'lines', 0, { digits: 0, reason: b4 && !b4.sentinelSeen ? 'not measured: the writer\'s last line never arrived' : why(page.tail) });
goal('live tail: event to paint p99', b4?.eventToPaintMs?.p99, 'ms', 500, { digits: 0, reason: why(page.tail) });
goal('live tail: memory growth once the store holds its limit', fullAt >= 0 && fullAt < curve.length - 1 ? curve[curve.length - 1].rssMB - curve[fullAt].rssMB : null, 'MB', 50,
  { digits: 0, reason: b4 && fullAt < 0 ? 'not measured: the store never reached its limit'
    : b4 ? 'not measured: no memory sample after the store reached its limit' : why(page.tail) });
return list;
}

// A goal is matched across runs by its measure with the figures in its text left out.
const goalKey = (measure) => measure.replace(/[0-9][0-9.,]*/g, '#');
const runGoals = pageRuns.map(goalsOf);
const goals = goalsOf(page).map(([measure, value, unit, limit, options = {}]) => {
  const values = runGoals.map((list) => list.find((args) => goalKey(args[0]) === goalKey(measure))?.[1])
    .filter((v) => typeof v === 'number' && Number.isFinite(v));
  if (!values.length) return goalRow(measure, value, unit, limit, options);
  const digits = options.digits ?? 1;
  const shown = (v) => (digits === 0 && Math.abs(v) >= 10000 ? Math.round(v).toLocaleString('en') : v.toFixed(digits));
  const spreadText = values.length > 1 ? ` (${shown(Math.min(...values))}–${shown(Math.max(...values))} over ${values.length} runs)` : '';
  return goalRow(measure, median(values), unit, limit, { ...options, spreadText });
}).concat(deliveryGoals().map((args) => goalRow(...args)));

// ---------------------------------------------------------------- tables

const md = [];
const table = (head, body) => {
  md.push(`| ${head.join(' | ')} |`, `|${head.map(() => '---').join('|')}|`);
  for (const r of body) md.push(`| ${r.map(cell).join(' | ')} |`);
  md.push('');
};

// "lnav 0.11.1": a version line that does not start with the tool's name gets it in front.
const peerVersions = ['lnav', 'glogg', 'hyperfine'].map((tool) => {
  const text = machine.peers?.[tool] ?? 'unknown';
  return text.toLowerCase().startsWith(tool) ? text : `${tool} ${text}`;
}).join(', ');
md.push('# Velmora benchmarks', '');
md.push(`Measured ${machine.started ?? ''} (${machine.mode ?? 'default'} set) by \`bench/run\` at commit ${machine.commit ?? 'unknown'}. Peers: ${peerVersions}. Machine: ${machine.cores} cores, ${machine.cpu}, ${machine.memory_gib} GiB, kernel ${machine.kernel}; WebKitGTK ${machine.webkit}, compositing ${machine.compositing}, display ${page.display?.refreshHz ?? '?'} Hz (Xvfb, llvmpipe: frame times are a CPU-rendering proxy). Data on tmpfs ${machine.tmpfs}; page cache ${machine.page_cache}. Load average before ${machine.load_before}, a minute after the last step ${String(loadAfter ?? 'not measured').replace(/^load_after\s*/, '')}.`, '');
if (underLoad) md.push(`**Measured under load** (a 1-minute load average of ${fixed(underLoad, 1)} on ${machine.cores} cores before or after the run): other work shared the machine, so these figures are lower bounds of what it does alone and no goal or target is judged ("${NOT_JUDGED}"). Run \`bench/run\` again on a quiet machine.`, '');
if (firstTouch) {
  md.push(`Fresh memory: the first write of each 4 KiB page costs ${fixed(firstTouch.ns_per_page / 1000, 1)} µs here (${fixed(gbps(firstTouch) * 1000, 0)} MB/s, against ${fixed(memcpyRate, 1)} GB/s for memcpy into touched memory). Everything that grows its memory (the page's store, the pending lists, fresh batch strings) pays this per page.`, '');
}
md.push('## The page at a million lines: goals', '');
md.push(`Velmora (build/bench, the real window under Xvfb; each figure the median of ${pageRuns.length} run${pageRuns.length === 1 ? '' : 's'} of the page benchmarks, with their range), lnav (\`-n\`, the same file, the same run; the mean of hyperfine's runs, with their range) and glogg (the same file without a window: from its start to the moment its CPU time stayed flat for ${glogg?.quiet_ms ?? '?'} ms, and its resident memory then). A ratio is Velmora's figure over lnav's. Velmora filters a tab already loaded, so lnav's filter rows take its load (\`lnav -n load and count\`) off its filter command's time; its filters work on whole messages.`, '');
table(['measure', 'Velmora', 'lnav', 'ratio', 'glogg', 'goal', ''], goals);
md.push('## Back-end targets', '');
table(['target', 'limit', 'measured', 'how far'], rows.map((r) => [r.name, r.target, r.measured, r.verdict]));
const known = (v) => (typeof v === 'number' ? v.toLocaleString('en') : 'not found in the code');
md.push(`Back-pressure ceiling: (${known(PENDING_LINES)} pending lines + ${known(CHUNK_LINES)} lines of one ${known(READ_BUFFER)}-byte read) per (${known(FLUSH_MS)} ms flush period + ${fixed(flushSeconds === null ? null : flushSeconds * 1000)} ms to serialise them) = ${millions(ceiling)} M lines/s, from the limits in the code (backend/src/lines/source_output.h, backend/src/sources/file_tail.cpp), P1's measured mean line and the hand-written serialiser's measured ns/line.`, '');

md.push('## L0 physical limits and L1 components', '');
table(['benchmark', 'GB/s', 'M lines/s', 'ns/line', 'allocs/line', '% of the CR/LF scan'], components.map((b) => {
  const profile = b.name.split('/')[2];
  const scan = scanRate(profile);
  return [b.name, num(gbps(b), 2), b.lines_per_s ? millions(b.lines_per_s) : '', num(b.ns_per_line, 1), num(b.allocs_per_line, 2),
    scan && b.name.startsWith('L1/split') ? num((gbps(b) / scan) * 100, 1) : ''];
}));

md.push('## L2 pipeline scenarios', '');
md.push(`The real source task, tail or process layer, source output and flusher. Every batch is serialised by the real output; the \`check\` sink reads it back and checks every sequence number, the \`discard\` sink only counts. Lateness is emit time minus the writer's time (${known(POLL_MS)} ms poll + ${known(FLUSH_MS)} ms flush expected). Ratio: lines/s over \`tail -n +1 -F | pv -l\` on the same kind of growing file.`, '');
table(['scenario', 'sink', 'seconds', 'lines/s', 'MB/s', '% of CR/LF scan', '% of memcpy', 'ratio to tail -F', 'lateness p50/p99/max ms', 'peak pending', 'peak RSS MiB', 'CPU s/GB', 'events (mean batch)', 'allocs/line', 'lost/dup/reordered', 'catch-up s'],
  Object.entries(pipeline).sort().map(([name, r]) => {
    const mbps = r.mb_per_s;
    return [name, r.sink, fixed(r.seconds, 2), r.lines_per_s ? millions(r.lines_per_s) + ' M' : '', fixed(mbps, 0),
      scanRate('P1') ? fixed(mbps / 1000 / scanRate('P1') * 100, 1) : '', memcpyRate ? fixed(mbps / 1000 / memcpyRate * 100, 1) : '',
      followLines && r.lines_per_s ? fixed(r.lines_per_s / followLines, 2) : '',
      r.scenario === 'grow' && r.lateness_ms ? `${r.lateness_ms.p50}/${r.lateness_ms.p99}/${r.lateness_ms.max}` : '', r.peak_pending ?? '', num(r.peak_rss_mib_above_base, 0),
      num(r.cpu_s_per_gb, 2), `${r.events}${r.mean_batch ? ` (${Math.round(r.mean_batch)})` : ''}`,
      r.allocations !== undefined && r.lines ? fixed(r.allocations / r.lines, 2) : '',
      r.lost === undefined ? '' : `${r.lost}/${r.duplicated}/${r.reordered}`, r.catch_up_seconds === undefined ? '' : fixed(r.catch_up_seconds, 2)];
  }));

md.push('## Tool baselines (hyperfine, the same files)', '');
const baseline = [];
for (const [set, value] of Object.entries(compare)) {
  if (value?.results) for (const r of value.results) baseline.push([set, `\`${r.command}\``, fixed(r.mean, 3), fixed(r.stddev, 3)]);
  else if (Array.isArray(value)) for (const r of value) baseline.push([set, `\`${r.reader}\``, r.average, '']);
  else baseline.push([set, '', typeof value === 'string' ? value.replace(/\n/g, '; ').slice(0, 300) : JSON.stringify(value), '']);
}
table(['set', 'command', 'mean s (or rate)', 'stddev s'], baseline);

md.push('## Page in the real program (JavaScriptCore)', '');
if (e2e) {
  md.push(`Load: ${page.lines} lines (${fixed(page.fixture?.bytes / 1e6, 0)} MB), "src:start" to the first line ${fixed(e2e.firstLineMs, 0)} ms, to the last line in the store ${fixed(e2e.storeMs, 0)} ms (${fixed(e2e.appendMs, 0)} ms of it in the store's append), painted ${fixed(e2e.paintMs, 0)} ms, in ${e2e.events} events; ${e2e.entries} entries. lnav -n on the same file: ${fixed(lnavLoadS, 2)} s. Resident memory of the whole process tree: idle ${page.idleMemory?.rssMB} MB RSS (${page.idleMemory?.pssMB} MB PSS, ${page.idleMemory?.processes} processes), loaded ${page.loadedMemory?.rssMB} MB RSS (${page.loadedMemory?.pssMB} MB PSS).`, '');
}
md.push('### Ingest (`LogStore.append` in 20,000-line batches of the loaded texts)', '');
table(['case', 'lines/s', 'largest append ms', 'view'], Object.entries(b1).filter(([k]) => k !== 'trim').map(([k, v]) => [k, v.linesPerSecond, num(v.largestAppendMs, 0), v.viewLength ?? '']));
if (b1.trim) md.push(`Trimming append (past 1,050,000 lines): ${fixed(b1.trim.trimmingAppendMs, 0)} ms, ${b1.trim.sizeAfter} lines after. \`wc -l\` on the file: ${fixed(hyperfineMean('mixed', 'wc -l'), 3)} s; \`grep -c -E 'ERROR|WARN'\`: ${fixed(hyperfineMean('mixed', 'grep -c -E ERROR|WARN'), 3)} s.`, '');
md.push('### Filter rebuilds on the loaded tab', '');
table(['filter', 'total ms', 'longest block ms', 'progress reports', 'view lines', 'floor loop ms'], b2Cases.map(([k, v]) => (v.notMeasured ? [k, why(v), '', '', '', '']
  : [k, fixed(v.ms, 0), fixed(v.longestBlockMs, 0), v.progressReports ?? '', v.viewLength ?? '', v.floor ? fixed(v.floor.ms, 0) : ''])));
md.push(`grep on the file: \`grep -c BMXAA4214E\` ${fixed(hyperfineMean('mixed', 'grep -c BMXAA4214E'), 3)} s; case-insensitive regex ${fixed(hyperfineMean('mixed', 'grep -c -i -E regex'), 3)} s.`, '');
md.push('### Scrolling (default rules, search "error", level colours; a plain scrolling element of the same size first)', '');
table(['mode', 'frame p50 ms', 'p95', 'p99', 'frames', 'paint p50 ms', 'paint p95', 'rows built per paint'], b3Modes.map(([k, v]) => [k, fixed(v.frames.p50, 1), fixed(v.frames.p95, 1), fixed(v.frames.p99, 1), v.frames.count, v.paintMs ? fixed(v.paintMs.p50, 1) : '', v.paintMs ? fixed(v.paintMs.p95, 1) : '', num(v.rowsPerPaint, 1)]));
if (b4) {
  md.push(`### Live tail through the real bridge (a generator command offering ${(page.tailRate ?? 0).toLocaleString('en')} lines/s, following, search on)`, '');
  md.push(`${b4.linesPerSecond} lines/s reached the store over ${fixed(b4.seconds, 1)} s in ${b4.events} events (${b4.lines} lines; the writer wrote ${b4.written ?? 'an unknown number'}; lost ${b4.lost ?? 'unknown'}, out of order ${b4.reordered}); append per event p50 ${fixed(b4.appendMs?.p50, 1)} ms, p99 ${fixed(b4.appendMs?.p99, 1)} ms; event to paint p50 ${fixed(b4.eventToPaintMs?.p50, 0)} ms, p99 ${fixed(b4.eventToPaintMs?.p99, 0)} ms, max ${fixed(b4.eventToPaintMs?.max, 0)} ms (writer's clock to the frame after the append: back-end queueing included). In the page, a 20,000-line batch: \`JSON.parse\` ${fixed(b4.jsonParseMBps, 0)} MB/s, \`split\` of the joined text ${fixed(b4.splitMBps, 0)} MB/s. In a program of its own; memory of its process tree (RSS MB, every 5 s): ${curve.map((m) => m.rssMB).join(', ')}${b4.atLimitAt ? `; the store reached its limit after ${fixed((b4.atLimitAt - curve[0].at) / 1000, 0)} s` : ''}.`, '');
} else if (page.tail) {
  md.push('### Live tail', '', why(page.tail), '');
}
if (b5) {
  md.push('### Group toggle and time span', '');
  table(['what', 'ms'], [[`first \`timeSpan()\` over ${linesText}`, fixed(b5.firstTimeSpanMs, 0)], ['`reprocess` (Group toggle), total', fixed(b5.reprocessMs, 0)], ['`reprocess`, longest block', fixed(b5.reprocessLongestBlockMs, 0)]]);
}
if (delivery) {
  const ll = delivery.longlines ?? {};
  const tl = delivery.tail ?? {};
  md.push('### Delivery to the page (bench/delivery.mjs, each step in a program of its own)', '');
  md.push(ll.notMeasured ? `Long lines: ${why(ll)}` : `${delivery.longLines} lines of ${delivery.longBytes} bytes from a local command: ${ll.arrived} arrived (${ll.whole} whole, ${ll.inOrder ? 'in order' : 'OUT OF ORDER'}) ${ll.allArrivedMs === null ? 'not all within the bound' : `in ${fixed(ll.allArrivedMs / 1000, 1)} s`}, in ${ll.batches} batches (lines per batch p50 ${ll.linesPerBatch?.p50}, max ${ll.linesPerBatch?.max}); append per batch p99 ${fixed(ll.appendMs?.p99, 0)} ms; longest block of the page ${fixed(ll.longestBlockMs, 0)} ms (of the idle page before it ${fixed(ll.idleLongestBlockMs, 0)} ms), longest frame ${fixed(ll.longestFrameMs, 0)} ms. RSS MB meanwhile: program ${ll.program?.min}–${ll.program?.max}, web process ${ll.web?.min}–${ll.web?.max}, tree ${ll.tree?.min}–${ll.tree?.max} (idle tree ${ll.idle?.treeMB}).`, '');
  md.push(tl.notMeasured ? `Live tail: ${why(tl)}` : `A followed file written at ${(delivery.tailRate ?? 0).toLocaleString('en')} lines/s for ${delivery.tailS} s: ${tl.received} of ${tl.written} lines reached the store; above the idle program at the peak: program (shell and back end) +${tl.programAboveIdleMB} MB, web process +${tl.webAboveIdleMB} MB, tree +${tl.treeAboveIdleMB} MB. Load ${delivery.load} before, ${delivery.loadAfter} after.`, '');
}
md.push('## Not measured yet', '');
for (const p of page.pending ?? []) md.push(`- ${p}`);
md.push('- L2-E (SSH over the loopback sshd) and L3 (the real window for 60 s at full rate) are optional and not built', '');

writeFileSync(mdPath, md.join('\n'));
writeFileSync(jsonPath, JSON.stringify({ machine, targets: rows, ceiling_lines_per_s: ceiling, components, pipeline, compare, page,
  page_runs: pageRuns.length, glogg, delivery, under_load: underLoad }, null, 2) + '\n');
console.log(`bench: report written to ${mdPath}`);
