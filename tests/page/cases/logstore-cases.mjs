// The store's incrementally kept view against a reference built from the test's own record of every
// line it appended, for three interleaving sources with multi-line entries, blank lines and
// separators, line limits that trim again and again, and every kind of filter with context 0 to 2.
// Each case also runs two filter rebuilds sliced across the appends and trims that come while they
// run, and a reprocess with batches arriving during it; line ids start at 0, just below 2^31 or just
// below 2^32, so that they cross the points where their low 32 bits wrap.
// Shared by the node suite and the JavaScriptCore case runner, so it needs nothing but the modules
// it is given and a way to yield (the engine's shell has no MessageChannel).

const BASE_MS = Date.UTC(2026, 10, 5, 10, 0, 0);
// Line limits, a text ceiling that trims long before its line limit does, and JSON rendering.
const LIMITS = [{ maxLines: 50 }, { maxLines: 500 }, { maxLines: 100000, maxTextBytes: 20000 }, { maxLines: 300, json: true }];
const CONTEXTS = [0, 1, 2];
const FILTERS = [
  ['levels', { levels: [4, 5] }],
  ['include', { includes: [{ pattern: 'hit' }] }],
  ['exclude', { excludes: [{ pattern: 'noise' }] }],
  ['time range', { time: { from: BASE_MS + 300000, to: BASE_MS + 2400000 } }],
];
const BATCHES = 1000;
const COMPARE_EVERY = 10;
const REBUILDS_AT = [300, 600];
// The reprocess starts at the first batch from here on with room below the trim for what arrives
// while it runs: the reference learns the new grouping from the lines still buffered afterwards.
const REPROCESS_FROM = 800;
const REPROCESS_ROOM = 500;
const REPROCESS_STEPS = 8;
const ORIGINS = [0, 2 ** 31 - 1500, 2 ** 32 - 1500];

function generator(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
}

// One source's next few lines. Source 0 writes mostly single lines; sources 1 and 2 write long
// traces, so their open entries reach back past many trims of the others' lines.
function nextLines(rnd, s, clock, alt, json) {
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
    else if (k === 2) text = json && alt(2) === 0 ? `{"level":"${levels[rnd(4)]}","message":"${word} ü→"}` : `${levels[rnd(4)]} no time ${word}`;
    else if (k === 3) text = `Caused by: ${word}`;
    else if (s === 0 ? k < 6 : k > 5) text = `\tat x.y${k}(Z.java:${k}) ${word}`;
    else {
      clock[s] += 1000 + rnd(20000);
      // Now and then a character above U+00FF, the text as long as without it.
      text = `${new Date(BASE_MS + clock[s]).toISOString()} ${levels[rnd(4)]} ${alt(6) === 0 ? 'śrc' : 'src'}${s} ${word}`;
    }
    texts.push(text);
    marks.push(k === 0 ? 1 : 0);
  }
  return { texts, marks };
}

// What the test itself knows of every line it appended: source, text, mark, and the entry the
// store put it in; of every entry, its first line and its time as entries are parsed in order.
class Record {
  // `origin`: the id of the first line the store will take.
  constructor(presets, origin) {
    this.presets = presets;
    this.origin = origin;
    this.lines = [];
    this.heads = new Map();
    this.lastTs = new Map();
    this.results = new Map();
  }

  note(st, s, texts, marks, firstId) {
    texts.forEach((text, i) => this.noteLine(st, s, text, marks[i], firstId + i));
  }

  noteLine(st, s, text, mark, id) {
    const e = st.line(id)?.e;
    const shown = st.json ? this.presets.formatJson(text) ?? text : text;
    this.lines.push({ s, text, shown, mark, e });
    if (e === undefined || this.heads.has(e)) return;
    const separator = mark === 1;
    const own = separator ? null : this.presets.parseTimestamp(text);
    if (own !== null) this.lastTs.set(s, own);
    this.heads.set(e, {
      separator,
      lv: separator ? 0 : this.presets.detectLevel(shown),
      ts: separator ? null : own ?? this.lastTs.get(s) ?? null,
    });
  }

  line(id) {
    return this.lines[id - this.origin];
  }

  // What a reprocess appends again: every buffered line, in id order.
  buffered(st) {
    const out = [];
    for (let id = st.firstId; id <= st.lastId; id++) out.push(this.line(id));
    return out;
  }

  // The live entries in id order, each with its buffered line ids.
  liveEntries(st) {
    let low = Infinity;
    for (let id = st.firstId; id <= st.lastId; id++) low = Math.min(low, this.line(id).e);
    const slots = [];
    for (let id = st.firstId; id <= st.lastId; id++) {
      const k = this.line(id).e - low;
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
    const match = e.separator || filter.match(e.ids.map((id) => this.line(id).shown), e.lv, e.ts);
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
    return { view: view.sort((a, b) => a - b), levels, span: { min, max }, texts: this.texts(st, (l) => [l.shown, l.text]) };
  }

  // Each buffered line's display and raw texts.
  texts(st, of) {
    const out = [];
    for (let id = st.firstId; id <= st.lastId; id++) out.push(of(this.line(id)));
    return out;
  }
}

function observed(st) {
  const view = [];
  for (let i = 0, n = st.viewLength(); i < n; i++) view.push(st.viewId(i));
  const texts = [];
  for (let id = st.firstId; id <= st.lastId; id++) texts.push([st.text(id), st.rawText(id)]);
  return { view, levels: [...st.levelCounts], span: st.timeSpan(), texts };
}

// A batch as the shell hands it over: one joined text, the lines above U+00FF apart.
function joinedForm(texts) {
  const apartAt = texts.flatMap((t, i) => (/[^\u0000-\u00ff]/.test(t) ? [i] : []));
  const text = texts.map((t, i) => (apartAt.includes(i) ? '' : t)).join('\n');
  return { text, count: texts.length, apart: apartAt.map((i) => texts[i]), apartAt };
}

function firstDifference(got, want) {
  for (const key of ['levels', 'span', 'view', 'texts']) {
    if (JSON.stringify(got[key]) === JSON.stringify(want[key])) continue;
    if (key === 'texts') {
      const at = got.texts.findIndex((t, i) => JSON.stringify(t) !== JSON.stringify(want.texts[i]));
      return { texts: { at, length: got.texts.length, got: got.texts[at], want: want.texts[at] } };
    }
    if (key !== 'view') return { [key]: got[key], want: want[key] };
    let i = 0;
    while (i < got.view.length && got.view[i] === want.view[i]) i++;
    return { view: { at: i, length: got.view.length, got: got.view.slice(i, i + 5), want: want.view.slice(i, i + 5) } };
  }
  return null;
}

// A store whose rebuilds and reprocesses give the thread back after every few entries and go on
// only when the case says so.
function steppedStore(LogStore, limit, origin, settle) {
  const waiting = [];
  let clock = 0;
  const st = new LogStore({ ...limit, startId: origin, sliceSize: 16, sliceMs: 0, now: () => clock++,
    yieldFn: () => new Promise((resolve) => waiting.push(resolve)) });
  const step = async () => {
    waiting.shift()?.();
    for (let i = 0; i < 4; i++) await settle();
  };
  const finish = async (promise) => {
    let done = false;
    promise.then(() => { done = true; });
    while (!done) await step();
  };
  return { st, step, finish };
}

// Whether the buffer has room for what arrives while a reprocess runs before it trims again.
function roomToReprocess(st, limit) {
  if (limit.maxTextBytes) return st.textBytes <= limit.maxTextBytes * 0.955 && st.trimmed > 0;
  return st.size <= limit.maxLines + REPROCESS_ROOM;
}

// The text ceiling leaves a twentieth of itself free after a trim, a few batches' worth: there
// the reprocess takes more steps per batch, so that it ends before the buffer trims again.
const reprocessSteps = (limit) => (limit.maxTextBytes ? REPROCESS_STEPS * 8 : REPROCESS_STEPS);

async function runCase(modules, settle, limit, filterSpec, context, seed) {
  const { LogStore, compileFilter } = modules;
  const filter = compileFilter({ ...filterSpec, context });
  const origin = ORIGINS[seed % ORIGINS.length];
  const { st, step, finish } = steppedStore(LogStore, limit, origin, settle);
  let record = new Record(modules.presets, origin);
  const rnd = generator(seed);
  // The form of each batch and the texts' wide characters and JSON records come from a sequence
  // of their own.
  const alt = generator(seed + 1000);
  const clock = [0, 0, 0];
  // While a reprocess runs: the lines it appends again, then the batches that arrived meanwhile.
  let replay = null;
  let rebuilds = 0;
  let reprocessed = false;
  let queued = 0;
  await finish(st.setFilter(filter));
  for (let batch = 0; batch < BATCHES; batch++) {
    if (REBUILDS_AT.includes(batch)) {
      st.setFilter(filter);
      rebuilds += st.rebuilding ? 1 : 0;
    }
    if (batch >= REPROCESS_FROM && !reprocessed && roomToReprocess(st, limit) && !st.rebuilding) {
      reprocessed = true;
      replay = record.buffered(st);
      st.reprocess().then(() => {
        const fresh = new Record(modules.presets, origin);
        replay.forEach((l, i) => fresh.noteLine(st, l.s, l.text, l.mark, origin + i));
        record = fresh;
        replay = null;
      });
    }
    const r = rnd(10);
    const s = r < 6 ? 0 : r < 8 ? 1 : 2;
    const { texts, marks } = nextLines(rnd, s, clock, alt, limit.json === true);
    const firstId = st.lastId + 1;
    // Half the batches come as the shell hands them over, the others as arrays.
    st.append(s, alt(2) === 0 ? joinedForm(texts) : texts, marks);
    if (replay) texts.forEach((text, i) => replay.push({ s, text, mark: marks[i] }));
    else record.note(st, s, texts, marks, firstId);
    if (replay && st.rebuilding) queued++;
    for (let k = replay ? reprocessSteps(limit) : 1; k > 0 && st.rebuilding; k--) await step();
    // A rebuild still running shows the old view, which appends leave alone.
    if (batch % COMPARE_EVERY !== 0 || st.rebuilding) continue;
    const diff = firstDifference(observed(st), record.expected(st, filter));
    if (diff) return { batch, trimmed: st.trimmed ?? 0, ...diff };
  }
  // The same filter set again: the full rebuild agrees with the view kept so far.
  await finish(st.setFilter(filter));
  const diff = firstDifference(observed(st), record.expected(st, filter));
  if (diff) return { batch: 'rebuild', ...diff };
  if (!(st.trimmed > 0) || rebuilds < REBUILDS_AT.length || queued === 0) return { trimmed: st.trimmed ?? 0, rebuilds, queued };
  return null;
}

const limitName = (limit) => (limit.maxTextBytes ? `text ceiling ${limit.maxTextBytes}` : `limit ${limit.maxLines}${limit.json ? ', JSON' : ''}`);

// One result per case: null when the store agreed with the reference all the way (and trimmed, and
// its rebuilds really ran across appends).
// `modules` holds LogStore, compileFilter and the presets module; errors the store logs fail the
// case as well, since nothing may go wrong inside it silently.
export async function storeViewResults(modules, settle) {
  const results = [];
  const logged = [];
  const realConsole = globalThis.console;
  globalThis.console = { ...realConsole, error: (...args) => logged.push(String(args[0])) };
  try {
    let seed = 1;
    for (const limit of LIMITS) {
      for (const [kind, spec] of FILTERS) {
        for (const context of CONTEXTS) {
          logged.length = 0;
          const got = await runCase(modules, settle, limit, spec, context, seed++);
          results.push({
            suite: 'log store view',
            name: `${limitName(limit)}, ${kind}, context ${context}`,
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
