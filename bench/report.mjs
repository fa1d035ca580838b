// Turns one bench/run's results folder into the markdown report and its JSON.
//   node bench/report.mjs RESULTS_DIR REPORT.md report.json
import { readFileSync, readdirSync, existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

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
const page = read('page.json') ?? {};
const loadAfter = read('load_after.txt');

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
// (100,000 + one chunk) lines per (40 ms + the time to serialise them): the back-pressure ceiling.
const CHUNK_LINES = 8300;
const flushSeconds = handNsPerLine === null ? null : ((100000 + CHUNK_LINES) * handNsPerLine) / 1e9;
const ceiling = flushSeconds === null ? null : (100000 + CHUNK_LINES) / (0.04 + flushSeconds);
const followLines = (() => {
  const first = Array.isArray(compare.follow) ? compare.follow[0]?.average : null;
  if (!first) return null;
  const m = String(first).match(/([0-9.]+)([kMG]?)\/s/);
  return m ? Number(m[1]) * { '': 1, k: 1e3, M: 1e6, G: 1e9 }[m[2]] : null;
})();
const hyperfineMean = (set, name) => compare[set]?.results?.find((r) => r.command === name)?.mean ?? null;

// ---------------------------------------------------------------- targets

const rows = [];
function target(name, measured, limit, unit, higherIsBetter = false) {
  let verdict = 'not measured';
  if (typeof measured === 'number' && Number.isFinite(measured)) {
    const met = higherIsBetter ? measured >= limit : measured <= limit;
    const off = limit === 0 ? null : `${(Math.abs(measured - limit) / limit * 100).toFixed(0)} %`;
    verdict = met ? (off ? `met (${off} ${higherIsBetter ? 'above' : 'under'})` : 'met')
      : `missed by ${fixed(Math.abs(measured - limit), unit === 's' ? 2 : 1)} ${unit}${off ? ` (${off})` : ''}`;
  }
  rows.push({ name, target: `${higherIsBetter ? '≥' : '≤'} ${limit} ${unit}`, measured: typeof measured === 'number' ? `${fixed(measured, unit === 's' ? 2 : 1)} ${unit}` : 'not measured', verdict });
}

const e2e = page.e2e;
const b2 = page.B2 ?? {};
const b2Cases = Object.entries(b2).filter(([, v]) => v && typeof v === 'object' && 'ms' in v);
const b3 = page.B3 ?? {};
const b3Modes = Object.entries(b3).filter(([, v]) => v && v.frames);
const b4 = page.B4;
const unthrottled = pipeline['B-P1-tmpfs-unthrottled'];
const paced100k = pipeline['B-P1-tmpfs-paced-100000'];
const staticCheck = pipeline['A-P1-tmpfs-check'];
const rotating = pipeline['F-P1-tmpfs-rotating-100000'];
const b1 = page.B1 ?? {};
const memoryGrowth = b4?.memory?.length > 1 ? b4.memory[b4.memory.length - 1].rssMB - b4.memory[1].rssMB : null;

target('End-to-end 1 M-line load (to painted)', e2e ? e2e.paintMs / 1000 : null, 1.0, 's');
target('Resident memory above the idle program after the load', page.loadedMemory && page.idleMemory ? page.loadedMemory.rssMB - page.idleMemory.rssMB : null, 500, 'MB');
target('Filter rebuild, slowest case', b2Cases.length ? Math.max(...b2Cases.map(([, v]) => v.ms)) : null, 300, 'ms');
target('Filter rebuild, longest main-thread block', b2Cases.length ? Math.max(...b2Cases.map(([, v]) => v.longestBlockMs)) : null, 50, 'ms');
target('Scroll frame interval p95, worst mode', b3Modes.length ? Math.max(...b3Modes.map(([, v]) => v.frames.p95)) : null, 16.7, 'ms');
target('Pipeline (L2-B unthrottled) against its back-pressure ceiling', unthrottled?.lines_per_s && ceiling ? (unthrottled.lines_per_s / ceiling) * 100 : null, 80, '%', true);
target('Live tail lines/s reaching the store', b4?.linesPerSecond ?? null, 500000, 'lines/s', true);
target('Live tail memory growth over the run (the store fills to its 1 M limit first)', memoryGrowth, 50, 'MB');
target('L1 split P1 at 1 MiB pieces', gbps(component('L1/split/P1/1MiB/ansi')), 1, 'GB/s', true);
target('L1 split P2 with ANSI stripping', gbps(component('L1/split/P2/1MiB/ansi')) * 1000 || null, 300, 'MB/s', true);
target('L1 split P7 in 4 KiB pieces (no quadratic carry)', gbps(component('L1/split/P7/4KiB/ansi')) * 1000 || null, 500, 'MB/s', true);
target('Serialiser (hand-written)', component('L1/serialise_hand/P1')?.lines_per_s / 1e6 || null, 5, 'M lines/s', true);
target('L2-B unthrottled, check sink', unthrottled?.lines_per_s / 1e6 || null, 1.5, 'M lines/s', true);
target('L2-B unthrottled peak RSS above the start', unthrottled?.peak_rss_mib_above_base ?? null, 300, 'MiB');
target('L2-B paced at 100 k lines/s, lateness p99', paced100k?.lateness_ms?.p99 ?? null, 500, 'ms');
target('L2-A static 1 GiB with the JSON payload', staticCheck?.seconds ?? null, 4.5, 's');
target('L2-F lines lost across rotations (100 k lines/s)', rotating ? rotating.lost + rotating.duplicated + rotating.reordered : null, 0, 'lines');
const grouped = b1['group on, JSON off'];
target('B1 ingest with grouping and levels', grouped?.linesPerSecond ?? null, 1000000, 'lines/s', true);
target('B1 largest 20,000-line append', grouped?.largestAppendMs ?? null, 50, 'ms');
target('B5 reprocess of 1 M lines, longest block', page.B5?.reprocessLongestBlockMs ?? null, 100, 'ms');

// ---------------------------------------------------------------- tables

const md = [];
const table = (head, body) => {
  md.push(`| ${head.join(' | ')} |`, `|${head.map(() => '---').join('|')}|`);
  for (const r of body) md.push(`| ${r.map(cell).join(' | ')} |`);
  md.push('');
};

md.push('# Velmora benchmarks', '');
md.push(`Measured ${machine.started ?? ''} (${machine.mode ?? 'default'} set) by \`bench/run\`. Machine: ${machine.cores} cores, ${machine.cpu}, ${machine.memory_gib} GiB, kernel ${machine.kernel}; WebKitGTK ${machine.webkit}, compositing ${machine.compositing}, display ${page.display?.refreshHz ?? '?'} Hz (Xvfb, llvmpipe: frame times are a CPU-rendering proxy). Data on tmpfs ${machine.tmpfs}; page cache ${machine.page_cache}. Load average before ${machine.load_before}, ${loadAfter ?? ''}: the machine was shared while measuring, so figures are lower bounds of what it can do alone.`, '');
if (firstTouch) {
  md.push(`Fresh memory: the first write of each 4 KiB page costs ${fixed(firstTouch.ns_per_page / 1000, 1)} µs here (${fixed(gbps(firstTouch) * 1000, 0)} MB/s, against ${fixed(memcpyRate, 1)} GB/s for memcpy into touched memory). Everything that grows its memory (the page's store, the pending lists, fresh batch strings) pays this per page.`, '');
}
md.push('## Targets', '');
table(['target', 'limit', 'measured', 'how far'], rows.map((r) => [r.name, r.target, r.measured, r.verdict]));
md.push(`Back-pressure ceiling: (100,000 + ${CHUNK_LINES}) lines per (40 ms + ${fixed(flushSeconds === null ? null : flushSeconds * 1000)} ms to serialise them) = ${millions(ceiling)} M lines/s, from the hand-written serialiser's measured ns/line.`, '');

md.push('## L0 physical limits and L1 components', '');
table(['benchmark', 'GB/s', 'M lines/s', 'ns/line', 'allocs/line', '% of the CR/LF scan'], components.map((b) => {
  const profile = b.name.split('/')[2];
  const scan = scanRate(profile);
  return [b.name, num(gbps(b), 2), b.lines_per_s ? millions(b.lines_per_s) : '', num(b.ns_per_line, 1), num(b.allocs_per_line, 2),
    scan && b.name.startsWith('L1/split') ? num((gbps(b) / scan) * 100, 1) : ''];
}));

md.push('## L2 pipeline scenarios', '');
md.push('The real source task, tail or process layer, source output and flusher. Every batch is serialised by the real output; the `check` sink reads it back and checks every sequence number, the `discard` sink only counts. Lateness is emit time minus the writer\'s time (400 ms poll + 40 ms flush expected). Ratio: lines/s over `tail -n +1 -F | pv -l` on the same kind of growing file.', '');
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
  md.push(`End to end: ${page.lines} lines (${fixed(page.fixture?.bytes / 1e6, 0)} MB), "src:start" to the first line ${fixed(e2e.firstLineMs, 0)} ms, to the last line in the store ${fixed(e2e.storeMs, 0)} ms, painted ${fixed(e2e.paintMs, 0)} ms, in ${e2e.events} events; ${e2e.entries} entries. lnav -n on the same file: ${fixed(hyperfineMean('mixed', 'lnav -n load and count'), 2)} s. Resident memory of the whole process tree: idle ${page.idleMemory?.rssMB} MB RSS (${page.idleMemory?.pssMB} MB PSS, ${page.idleMemory?.processes} processes), loaded ${page.loadedMemory?.rssMB} MB RSS (${page.loadedMemory?.pssMB} MB PSS).`, '');
}
md.push('### B1 ingest (`LogStore.append` in 20,000-line batches of the loaded texts)', '');
table(['case', 'lines/s', 'largest append ms', 'view'], Object.entries(b1).filter(([k]) => k !== 'trim').map(([k, v]) => [k, v.linesPerSecond, num(v.largestAppendMs, 0), v.viewLength ?? '']));
if (b1.trim) md.push(`Trimming append (past 1,050,000 lines): ${fixed(b1.trim.trimmingAppendMs, 0)} ms, ${b1.trim.sizeAfter} lines after. \`wc -l\` on the file: ${fixed(hyperfineMean('mixed', 'wc -l'), 3)} s; \`grep -c -E 'ERROR|WARN'\`: ${fixed(hyperfineMean('mixed', 'grep -c -E ERROR|WARN'), 3)} s.`, '');
md.push('### B2 filter rebuild on the loaded tab', '');
table(['filter', 'total ms', 'longest block ms', 'progress reports', 'view lines', 'floor loop ms'], b2Cases.map(([k, v]) => [k, fixed(v.ms, 0), fixed(v.longestBlockMs, 0), v.progressReports ?? '', v.viewLength ?? '', v.floor ? fixed(v.floor.ms, 0) : '']));
md.push(`grep on the file: \`grep -c BMXAA4214E\` ${fixed(hyperfineMean('mixed', 'grep -c BMXAA4214E'), 3)} s; case-insensitive regex ${fixed(hyperfineMean('mixed', 'grep -c -i -E regex'), 3)} s; lnav filter-in ${fixed(hyperfineMean('mixed', 'lnav -n filter-in BMXAA4214E'), 2)} s (load included).`, '');
md.push('### B3 scroll (default rules, search "error", level colours)', '');
table(['mode', 'frame p50 ms', 'p95', 'p99', 'frames', 'paint p50 ms', 'paint p95'], b3Modes.map(([k, v]) => [k, fixed(v.frames.p50, 1), fixed(v.frames.p95, 1), fixed(v.frames.p99, 1), v.frames.count, fixed(v.paintMs.p50, 1), fixed(v.paintMs.p95, 1)]));
if (b4) {
  md.push('### B4 live tail through the real bridge (a generator command at 500,000 lines/s, following, search active)', '');
  md.push(`${b4.linesPerSecond} lines/s reached the store over ${fixed(b4.seconds, 1)} s in ${b4.events} events; append per event p50 ${fixed(b4.appendMs?.p50, 1)} ms, p99 ${fixed(b4.appendMs?.p99, 1)} ms; event to paint p50 ${fixed(b4.eventToPaintMs?.p50, 0)} ms, p99 ${fixed(b4.eventToPaintMs?.p99, 0)} ms, max ${fixed(b4.eventToPaintMs?.max, 0)} ms (writer's clock to the frame after the append: back-end queueing included). JSC \`JSON.parse\` of a 20,000-line payload: ${fixed(b4.jsonParseMBps, 0)} MB/s. In a program of its own; memory of its process tree (RSS MB, every 10 s): ${(b4.memory ?? []).map((m) => m.rssMB).join(', ')}.`, '');
}
if (page.B5) {
  md.push('### B5 cliffs', '');
  table(['what', 'ms'], [['first `timeSpan()` over 1 M lines', fixed(page.B5.firstTimeSpanMs, 0)], ['`reprocess` (Group toggle), total', fixed(page.B5.reprocessMs, 0)], ['`reprocess`, longest block', fixed(page.B5.reprocessLongestBlockMs, 0)]]);
}
md.push('## Not measured yet', '');
for (const p of page.pending ?? []) md.push(`- ${p}`);
md.push('- L2-E (SSH over the loopback sshd) and L3 (the real window for 60 s at full rate) are optional and not built', '');

writeFileSync(mdPath, md.join('\n'));
writeFileSync(jsonPath, JSON.stringify({ machine, targets: rows, ceiling_lines_per_s: ceiling, components, pipeline, compare, page }, null, 2) + '\n');
console.log(`bench: report written to ${mdPath}`);
