// The store's incrementally kept view against a reference built from the test's own record of every
// line it appended, for three interleaving sources with multi-line entries, blank lines and
// separators, line limits that trim again and again, and every kind of filter with context 0 to 2.
// Shared by the node suite and the JavaScriptCore case runner, so it needs nothing but the modules
// it is given and a way to yield (the engine's shell has no MessageChannel).

const BASE_MS = Date.UTC(2026, 10, 5, 10, 0, 0);
const LIMITS = [50, 500];
const CONTEXTS = [0, 1, 2];
const FILTERS = [
  ['levels', { levels: [4, 5] }],
  ['include', { includes: [{ pattern: 'hit' }] }],
  ['exclude', { excludes: [{ pattern: 'noise' }] }],
  ['time range', { time: { from: BASE_MS + 300000, to: BASE_MS + 2400000 } }],
];
const BATCHES = 1000;
const COMPARE_EVERY = 10;

function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
}

// One source's next few lines. Source 0 writes mostly single lines; sources 1 and 2 write long
// traces, so their open entries reach back past many trims of the others' lines.
function nextLines(rnd, s, clock) {
  const texts = [];
  const marks = [];
  const words = ['hit', 'noise', 'plain'];
  const levels = ['INFO', 'WARN', 'ERROR', 'DEBUG'];
  const count = s === 0 ? 1 + rnd(8) : 1 + rnd(3);
  for (let i = 0; i < count; i++) {
    const k = rnd(s === 0 ? 10 : 40);
    const word = words[rnd(words.length)];
    let text;
    if (k === 0) text = '--- sep ---';
    else if (k === 1) text = '';
    else if (k === 2) text = `${levels[rnd(4)]} no time ${word}`;
    else if (k === 3) text = `Caused by: ${word}`;
    else if (s === 0 ? k < 6 : k > 5) text = `\tat x.y${k}(Z.java:${k}) ${word}`;
    else {
      clock[s] += 1000 + rnd(20000);
      text = `${new Date(BASE_MS + clock[s]).toISOString()} ${levels[rnd(4)]} src${s} ${word}`;
    }
    texts.push(text);
    marks.push(k === 0 ? 1 : 0);
  }
  return { texts, marks };
}

// What the test itself knows of every line it appended: source, text, mark, and the entry the
// store put it in; of every entry, its first line and its time as entries are parsed in order.
class Record {
  constructor(presets) {
    this.presets = presets;
    this.lines = [];
    this.heads = new Map();
    this.lastTs = new Map();
    this.results = new Map();
  }

  note(st, s, texts, marks, firstId) {
    texts.forEach((text, i) => {
      const e = st.line(firstId + i)?.e;
      this.lines.push({ s, text, mark: marks[i], e });
      if (e === undefined || this.heads.has(e)) return;
      const separator = marks[i] === 1;
      const own = separator ? null : this.presets.parseTimestamp(text);
      if (own !== null) this.lastTs.set(s, own);
      this.heads.set(e, {
        separator,
        lv: separator ? 0 : this.presets.detectLevel(text),
        ts: separator ? null : own ?? this.lastTs.get(s) ?? null,
      });
    });
  }

  // The live entries in id order, each with its buffered line ids.
  liveEntries(st) {
    let low = Infinity;
    for (let id = st.firstId; id <= st.lastId; id++) low = Math.min(low, this.lines[id].e);
    const slots = [];
    for (let id = st.firstId; id <= st.lastId; id++) {
      const k = this.lines[id].e - low;
      if (!slots[k]) {
        const head = this.heads.get(k + low);
        slots[k] = { id: k + low, ids: [], separator: head.separator, lv: head.lv, ts: head.ts };
      }
      slots[k].ids.push(id);
    }
    return slots.filter(Boolean);
  }

  // An entry's result changes only with its buffered lines, which only ever lose their oldest.
  matches(e, filter) {
    const known = this.results.get(e.id);
    const key = `${e.ids.length}:${e.ids[0]}:${e.ids[e.ids.length - 1]}`;
    if (known && known.key === key) return known.match;
    const match = e.separator || filter.match(e.ids.map((id) => this.lines[id].text), e.lv, e.ts);
    this.results.set(e.id, { key, match });
    return match;
  }

  expected(st, filter) {
    const live = this.liveEntries(st);
    const levels = [0, 0, 0, 0, 0, 0];
    let min = null;
    let max = null;
    const matching = new Set();
    for (const e of live) {
      levels[e.lv]++;
      if (e.ts !== null && (min === null || e.ts < min)) min = e.ts;
      if (e.ts !== null && (max === null || e.ts > max)) max = e.ts;
      if (this.matches(e, filter)) matching.add(e.id);
    }
    const C = filter.context;
    const near = (e) => {
      for (let k = e.id - C; k <= e.id + C; k++) if (matching.has(k)) return true;
      return false;
    };
    const view = [];
    for (const e of live) if (near(e)) for (const id of e.ids) view.push(id);
    return { view: view.sort((a, b) => a - b), levels, span: { min, max } };
  }
}

function observed(st) {
  const view = [];
  for (let i = 0, n = st.viewLength(); i < n; i++) view.push(st.viewId(i));
  return { view, levels: [...st.levelCounts], span: st.timeSpan() };
}

function firstDifference(got, want) {
  for (const key of ['levels', 'span', 'view']) {
    if (JSON.stringify(got[key]) === JSON.stringify(want[key])) continue;
    if (key !== 'view') return { [key]: got[key], want: want[key] };
    let i = 0;
    while (i < got.view.length && got.view[i] === want.view[i]) i++;
    return { view: { at: i, length: got.view.length, got: got.view.slice(i, i + 5), want: want.view.slice(i, i + 5) } };
  }
  return null;
}

async function runCase(modules, yieldFn, maxLines, filterSpec, context, seed) {
  const { LogStore, compileFilter } = modules;
  const filter = compileFilter({ ...filterSpec, context });
  const st = new LogStore({ maxLines, yieldFn, sliceSize: 64, sliceMs: 0, now: () => 0 });
  const record = new Record(modules.presets);
  const rnd = generator(seed);
  const clock = [0, 0, 0];
  await st.setFilter(filter);
  for (let batch = 0; batch < BATCHES; batch++) {
    const r = rnd(10);
    const s = r < 6 ? 0 : r < 8 ? 1 : 2;
    const { texts, marks } = nextLines(rnd, s, clock);
    const firstId = st.lastId + 1;
    st.append(s, texts, marks);
    record.note(st, s, texts, marks, firstId);
    if (batch % COMPARE_EVERY !== 0) continue;
    const diff = firstDifference(observed(st), record.expected(st, filter));
    if (diff) return { batch, trimmed: st.trimmed ?? 0, ...diff };
  }
  // The same filter set again: the full rebuild agrees with the view kept so far.
  await st.setFilter(filter);
  const diff = firstDifference(observed(st), record.expected(st, filter));
  if (diff) return { batch: 'rebuild', ...diff };
  return st.trimmed > 0 ? null : { trimmed: 0 };
}

// One result per case: null when the store agreed with the reference all the way (and trimmed).
// `modules` holds LogStore, compileFilter and the presets module; errors the store logs fail the
// case as well, since nothing may go wrong inside it silently.
export async function storeViewResults(modules, yieldFn) {
  const results = [];
  const logged = [];
  const realConsole = globalThis.console;
  globalThis.console = { ...realConsole, error: (...args) => logged.push(String(args[0])) };
  try {
    let seed = 1;
    for (const maxLines of LIMITS) {
      for (const [kind, spec] of FILTERS) {
        for (const context of CONTEXTS) {
          logged.length = 0;
          const got = await runCase(modules, yieldFn, maxLines, spec, context, seed++);
          results.push({
            suite: 'log store view',
            name: `limit ${maxLines}, ${kind}, context ${context}`,
            got: got ?? (logged.length ? { logged: logged[0] } : null),
            want: null,
          });
        }
      }
    }
  } finally {
    globalThis.console = realConsole;
  }
  return results;
}
