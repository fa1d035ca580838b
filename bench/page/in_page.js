// Measuring helpers installed into the running page (as the body of one WebDriver script).
// WebKit coarsens performance.now() to 1 ms, so every figure here is a sum over many
// iterations or a gap of many milliseconds.
const bench = {};
window.__bench = bench;

const moduleUrl = (name) => new URL(name, location.href).href;
bench.modules = async () => ({
  ...(await import(moduleUrl('model/logstore.js'))),
  ...(await import(moduleUrl('model/rules.js'))),
  ...(await import(moduleUrl('app/search.js'))),
});

// The lines of a batch as the store is handed them (an array, or one joined text with its wide
// lines apart): `n` of them and `at(i)`. The first line and the last few are cut from the text
// alone; any other line, or a batch with wide lines, splits it once, as a page without its own
// strings per line would not.
bench.lineReader = (lines) => {
  if (Array.isArray(lines)) return { n: lines.length, at: (i) => lines[i] };
  const t = lines.text;
  const n = lines.count;
  let all = null;
  const whole = () => {
    if (all === null) {
      all = t.split('\n');
      lines.apartAt.forEach((k, j) => { all[k] = lines.apart[j]; });
    }
    return all;
  };
  const at = (i) => {
    if (lines.apartAt.length > 0 || (i > 0 && i < n - 4)) return whole()[i];
    if (i === 0) {
      const e = t.indexOf('\n');
      return t.slice(0, e < 0 ? t.length : e);
    }
    let end = t.length;
    for (let j = n - 1; j > i; j--) end = t.lastIndexOf('\n', end - 1);
    return t.slice(t.lastIndexOf('\n', end - 1) + 1, end);
  };
  return { n, at };
};

// Gaps between tasks (a zero timeout, again and again) and between animation frames, while it
// runs: the longest task gap bounds the longest main-thread block from above. Not a message port:
// WebKit may hand a port's message over only after the message another port got later, so with
// a store that yields through ports, one gap would hold two of its slices and the turn between.
bench.heartbeat = () => {
  let running = true;
  let lastTask = performance.now();
  let longestTask = 0;
  let lastFrame = lastTask;
  let longestFrame = 0;
  const task = () => {
    const now = performance.now();
    longestTask = Math.max(longestTask, now - lastTask);
    lastTask = now;
    if (running) setTimeout(task, 0);
  };
  setTimeout(task, 0);
  const frame = () => {
    const now = performance.now();
    longestFrame = Math.max(longestFrame, now - lastFrame);
    lastFrame = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return {
    stop() {
      running = false;
      const now = performance.now();
      return { longestBlockMs: Math.max(longestTask, now - lastTask), longestFrameMs: longestFrame };
    },
  };
};

bench.frames = (n = 1) => new Promise((resolve) => {
  const step = () => (--n <= 0 ? resolve(performance.now()) : requestAnimationFrame(step));
  requestAnimationFrame(step);
});

bench.percentiles = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * (sorted.length - 1)))] : null);
  return { p50: at(0.5), p95: at(0.95), p99: at(0.99), max: at(1), count: sorted.length };
};

// The raw texts of a store in 20,000-line batches of one source each, as the flusher sends them.
// Read through the store's accessors only.
bench.batchesOf = (store) => {
  const batches = [];
  let cur = null;
  for (let id = store.firstId; id < store.nextId; id++) {
    const s = store.sourceOf(id);
    if (!cur || cur.s !== s || cur.texts.length >= 20000) {
      cur = { s, texts: [], marks: [] };
      batches.push(cur);
    }
    cur.texts.push(store.rawText(id));
    cur.marks.push(store.isMarker(id) ? 1 : 0);
  }
  return batches;
};

// Appends every batch to a new store (with `filter` set on it first); the largest single append
// and the lines/s.
bench.ingest = async (LogStore, batches, options, filter) => {
  const store = new LogStore({ maxLines: 1000000, ...options });
  if (filter) await store.setFilter(filter);
  let largest = 0;
  let lines = 0;
  const t0 = performance.now();
  for (const b of batches) {
    const a = performance.now();
    store.append(b.s, b.texts, b.marks);
    largest = Math.max(largest, performance.now() - a);
    lines += b.texts.length;
  }
  const ms = performance.now() - t0;
  return { store, lines, ms, linesPerSecond: Math.round(lines / (ms / 1000)), largestAppendMs: largest };
};

// The same records built without any regular expression: the floor of an append.
bench.floorIngest = (batches) => {
  const lines = [];
  const entries = [];
  const t0 = performance.now();
  for (const b of batches) {
    for (let i = 0; i < b.texts.length; i++) {
      const id = lines.length;
      const e = { id: entries.length, lines: [id], lv: 0, s: b.s, m: b.marks[i] };
      entries.push(e);
      lines.push({ t: b.texts[i], s: b.s, e: e.id });
    }
  }
  const ms = performance.now() - t0;
  return { linesPerSecond: Math.round(lines.length / (ms / 1000)), ms };
};

// Runs `start` with the store's change reports watched (`onProgress` sees each fraction) until
// its final "view"; the time, the longest block and the number of progress reports.
bench.untilView = async (store, start, onProgress = () => {}) => {
  let progress = 0;
  const before = store.onChange;
  let resolveView;
  const viewDone = new Promise((resolve) => { resolveView = resolve; });
  store.onChange = (kind, fraction) => {
    if (kind === 'progress') {
      progress++;
      onProgress(fraction);
    }
    if (kind === 'view') resolveView();
    if (before) before(kind, fraction);
  };
  const beat = bench.heartbeat();
  const t0 = performance.now();
  start();
  await viewDone;
  const ms = performance.now() - t0;
  store.onChange = before;
  return { ms, ...beat.stop(), progressReports: progress };
};

// A filter rebuild of `store`.
bench.rebuild = async (store, compiled) => ({
  ...(await bench.untilView(store, () => store.setFilter(compiled))),
  viewLength: store.viewLength(),
});

// A rebuild superseded by a second filter once the first has reported half its work.
bench.supersede = async (store, first, second) => {
  let switched = false;
  const r = await bench.untilView(store, () => store.setFilter(first), (fraction) => {
    if (fraction < 0.5 || switched) return;
    switched = true;
    store.setFilter(second);
  });
  return { ...r, switched };
};

// Floor loops over the entries' texts with the same test, many passes for the clock's sake.
// The entries' texts are gathered once per store and kept for the next floor.
bench.floorTest = (store, test, passes = 3) => {
  const key = `${store.version}:${store.firstId}:${store.nextId}`;
  if (bench._floor?.store !== store || bench._floor.key !== key) {
    const texts = [];
    for (let e = store.firstEntry; e < store.nextEntry; e++) texts.push(store.entryLineIds(e).map((id) => store.text(id)));
    bench._floor = { store, key, texts };
  }
  const texts = bench._floor.texts;
  const t0 = performance.now();
  let hits = 0;
  for (let p = 0; p < passes; p++) for (const lines of texts) if (lines.some(test)) hits++;
  return { ms: (performance.now() - t0) / passes, hits: hits / passes };
};

// `promise`, or {timedOut} once `ms` have passed without it settling: a case that never ends
// is reported as such and the next case runs.
bench.within = (ms, promise) => new Promise((resolve, reject) => {
  const timer = setTimeout(() => resolve({ timedOut: true, afterS: ms / 1000 }), ms);
  promise.then((v) => { clearTimeout(timer); resolve(v); }, (e) => { clearTimeout(timer); reject(e); });
});

// Scrolls `scroller` for `ms`, one step per frame (`lineH` a row), counting the frame intervals
// and, given a view, the time of each of its paints.
bench.scrollElement = async (scroller, lineH, mode, ms, view = null) => {
  const s = scroller;
  const intervals = [];
  const paints = [];
  // Rows whose content was built again: one mutation of a row's children each.
  let rowsRendered = 0;
  const observer = view ? new MutationObserver((records) => {
    for (const r of records) if (r.target.parentNode === view.textInner) rowsRendered++;
  }) : null;
  observer?.observe(view.textInner, { childList: true, subtree: true });
  if (view) {
    const paint = view._paint.bind(view);
    view._paint = () => {
      const a = performance.now();
      paint();
      paints.push(performance.now() - a);
    };
  }
  s.scrollTop = 0;
  await bench.frames(2);
  let last = performance.now();
  const end = last + ms;
  let seed = 12345;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  await new Promise((resolve) => {
    const step = () => {
      const now = performance.now();
      intervals.push(now - last);
      last = now;
      if (now >= end) return resolve();
      const range = s.scrollHeight - s.clientHeight;
      if (mode === 'row') s.scrollTop = s.scrollTop >= range ? 0 : s.scrollTop + lineH;
      else if (mode === 'page') s.scrollTop = s.scrollTop >= range ? 0 : s.scrollTop + s.clientHeight;
      else s.scrollTop = Math.floor(rnd() * range);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
  if (view) delete view._paint;
  if (observer) {
    for (const r of observer.takeRecords()) if (r.target.parentNode === view.textInner) rowsRendered++;
    observer.disconnect();
  }
  return { frames: bench.percentiles(intervals), paintMs: view ? bench.percentiles(paints) : null,
           rowsPerPaint: view && paints.length ? rowsRendered / paints.length : null };
};

bench.scroll = (view, mode, ms) => bench.scrollElement(view.scroller, view.lineH, mode, ms, view);

// A plain scrolling element laid over the view, of the same size and scroll height, holding
// rows of static text: what the display and the engine do with no page script at all.
bench.plainScroller = (view) => {
  const rect = view.scroller.getBoundingClientRect();
  const el = document.createElement('div');
  el.style.cssText = `position:fixed;left:${rect.left}px;top:${rect.top}px;width:${rect.width}px;height:${rect.height}px;` +
    'overflow:auto;z-index:100000;background:#1b1e23;color:#d7dae0;font:12.5px monospace';
  const inner = document.createElement('div');
  inner.style.cssText = `height:${view.scroller.scrollHeight}px;width:${view.scroller.scrollWidth}px;` +
    `background:repeating-linear-gradient(#1b1e23 0 ${view.lineH}px, #22262c ${view.lineH}px ${2 * view.lineH}px)`;
  const text = document.createElement('div');
  text.style.cssText = 'position:sticky;top:0;white-space:pre';
  text.textContent = Array.from({ length: view.visibleRows }, (_, i) => `${i} static row of text`).join('\n');
  inner.append(text);
  el.append(inner);
  document.body.append(el);
  return el;
};

// The same plain element, but showing the view's own lines: each scroll writes the texts of the
// rows now on screen into its one text block. The least work any list that shows only the rows
// on screen must do, so what is left between it and the view is the view's own cost.
bench.plainLinesScroller = (view) => {
  const el = bench.plainScroller(view);
  const text = el.firstChild.firstChild;
  const store = view.store;
  const show = () => {
    const top = Math.floor(el.scrollTop / view.lineH);
    const end = Math.min(store.viewLength(), top + view.visibleRows);
    const rows = [];
    for (let i = top; i < end; i++) rows.push(store.text(store.viewId(i)) ?? '');
    text.textContent = rows.join('\n');
  };
  el.addEventListener('scroll', show);
  show();
  return el;
};
