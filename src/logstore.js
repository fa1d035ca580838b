// The buffer of one tab: lines with ids, entries grouped per source, levels, lazily parsed entry
// times, the line limit, and the filtered view with its context. Runs on the page's one script
// thread; the only interleaving is at the yields of a running filter rebuild. No DOM.

import { DEFAULT_CONT_RE, detectLevel, formatJson, parseTimestamp, stripPrefix } from './presets.js';

export const MAX_ENTRY_LINES = 2000;
export const DEFAULT_MAX_LINES = 1000000;

const MAX_LEN_CAP = 5000;
const LEVEL_COUNT = 6;
const ERROR_LEVEL = 5;
const REBUILD_SLICE = 20000;
const REBUILD_BLOCK_MS = 30;

// Any positive finite number, floored; everything else (0 included) means the default.
function validMaxLines(v) {
  return typeof v === 'number' && Number.isFinite(v) && v >= 1 ? Math.floor(v) : DEFAULT_MAX_LINES;
}

function compileContinuation(source) {
  if (typeof source === 'string' && source !== '') {
    try {
      return new RegExp(source);
    } catch {
      // An invalid pattern falls back to the built-in one; the settings dialog warns about it.
    }
  }
  return new RegExp(DEFAULT_CONT_RE);
}

// Timers are throttled in a hidden page; a message round trip is not.
export function yieldToEventLoop() {
  return new Promise((resolve) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      ch.port1.close();
      resolve();
    };
    ch.port2.postMessage(null);
  });
}

// First index of the ascending list whose value is >= x.
export function lowerBound(list, x) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid] < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function mergeAscending(a, b) {
  if (a.length === 0) return b;
  if (b.length === 0) return a;
  const out = new Array(a.length + b.length);
  let i = 0;
  let j = 0;
  let k = 0;
  while (i < a.length && j < b.length) out[k++] = a[i] <= b[j] ? a[i++] : b[j++];
  while (i < a.length) out[k++] = a[i++];
  while (j < b.length) out[k++] = b[j++];
  return out;
}

export class LogStore {
  // options: maxLines, group, json, contRe; for tests and benchmarks also yieldFn (how a rebuild
  // gives the thread back), now (the clock), sliceSize and sliceMs (the rebuild's slicing).
  constructor(options = {}) {
    const o = options && typeof options === 'object' ? options : {};
    this.maxLines = o.maxLines;
    this.group = o.group !== false;
    this.json = o.json === true;
    this.setContinuation(o.contRe);
    this._yield = typeof o.yieldFn === 'function' ? o.yieldFn : yieldToEventLoop;
    this._now = typeof o.now === 'function' ? o.now : () => performance.now();
    this._sliceSize = Number.isInteger(o.sliceSize) && o.sliceSize > 0 ? o.sliceSize : REBUILD_SLICE;
    this._sliceMs = typeof o.sliceMs === 'number' ? o.sliceMs : REBUILD_BLOCK_MS;
    this.onChange = null;
    this.filter = null;
    this.view = null;
    this.generation = 0;
    this.rebuilding = false;
    this.version = 0;
    this.trimmed = undefined;
    this._texts = [];
    this._empty();
  }

  get maxLines() {
    return this._maxLines;
  }

  set maxLines(v) {
    this._maxLines = validMaxLines(v);
  }

  _empty() {
    this.lines = [];
    this.entries = [];
    this.firstId = 0;
    this.nextId = 0;
    this.firstEntry = 0;
    this.nextEntry = 0;
    this.open = new Map();
    this.levelCounts = new Array(LEVEL_COUNT).fill(0);
    this.maxLen = 0;
    this.lastNewErrors = 0;
    this.tsDone = 0;
    this.lastTs = new Map();
    this.minTs = null;
    this.maxTs = null;
    this._spanStale = false;
  }

  get size() {
    return this.nextId - this.firstId;
  }

  get lastId() {
    return this.nextId - 1;
  }

  line(id) {
    return Number.isInteger(id) && id >= this.firstId && id < this.nextId ? this.lines[id - this.firstId] : undefined;
  }

  entry(id) {
    return Number.isInteger(id) && id >= this.firstEntry && id < this.nextEntry ? this.entries[id - this.firstEntry] : undefined;
  }

  entryLines(id) {
    const e = this.entry(id);
    return e ? e.lines.map((l) => this.lines[l - this.firstId]) : [];
  }

  viewLength() {
    return this.view ? this.view.length : this.size;
  }

  viewId(index) {
    return this.view ? this.view[index] : this.firstId + index;
  }

  indexOfId(id) {
    if (this.view) return lowerBound(this.view, id);
    return Math.max(0, Math.min(this.size - 1, id - this.firstId));
  }

  isVisible(id) {
    if (!this.view) return id >= this.firstId && id < this.nextId;
    const i = lowerBound(this.view, id);
    return i < this.view.length && this.view[i] === id;
  }

  setContinuation(source) {
    this.contRe = compileContinuation(source);
  }

  _emit(kind, fraction) {
    if (typeof this.onChange !== 'function') return;
    try {
      this.onChange(kind, fraction);
    } catch (e) {
      console.error(e);
    }
  }

  // Adds one batch of source s; returns the number of lines added. `lastNewErrors` tells how many
  // ERROR entries the batch started, which a trim in the same batch cannot hide.
  append(s, texts, marks) {
    this.lastNewErrors = 0;
    if (!Array.isArray(texts) || texts.length === 0) return 0;
    let lowest = Infinity;
    for (let i = 0; i < texts.length; i++) {
      const e = this._appendLine(s, texts[i], Array.isArray(marks) && marks[i] === 1);
      if (e.id < lowest) lowest = e.id;
    }
    this._trim();
    if (this.filter && !this.rebuilding) this._updateViewFrom(Math.max(lowest, this.firstEntry));
    return texts.length;
  }

  _appendLine(s, value, separator) {
    const raw = typeof value === 'string' ? value : value == null ? '' : String(value);
    const t = this.json ? formatJson(raw) ?? raw : raw;
    const id = this.nextId++;
    let e = this.open.get(s);
    if (this._continues(e, t, separator)) {
      e.lines.push(id);
      // A rebuild may have tested this entry already; its new line can change the answer.
      if (this.rebuilding) e.match = undefined;
    } else {
      const lv = separator ? 0 : detectLevel(t);
      // Every field an entry will get is there from the start, so the 1 M entries of a full buffer
      // keep one shape and a rebuild's flags need no storage of their own.
      e = { id: this.nextEntry++, lines: [id], lv, s, m: separator ? 1 : 0, ts: undefined, match: undefined };
      this.entries.push(e);
      this.open.set(s, e);
      this.levelCounts[lv]++;
      if (lv === ERROR_LEVEL) this.lastNewErrors++;
    }
    const rec = { t, s, e: e.id };
    if (t !== raw) rec.r = raw;
    if (separator) rec.m = 1;
    this.lines.push(rec);
    if (t.length > this.maxLen) this.maxLen = Math.min(MAX_LEN_CAP, t.length);
    return e;
  }

  _continues(e, t, separator) {
    if (!this.group || separator || !e || e.m || e.lines.length >= MAX_ENTRY_LINES) return false;
    if (t === '') return e.lines.length > 1;
    try {
      return this.contRe.test(stripPrefix(t));
    } catch {
      return false;
    }
  }

  // Drops the oldest lines in bulk once the buffer is well past its limit, leaving 95 % of it.
  _trim() {
    const limit = this._maxLines;
    const margin = Math.floor(limit * 0.05);
    const over = this.size - limit;
    if (over <= Math.max(1000, limit * 0.05)) return;
    const drop = over + margin;
    this.lines.splice(0, drop);
    this.firstId += drop;
    this._dropEntryLines();
    let dead = 0;
    while (dead < this.entries.length && this.entries[dead].dead) {
      const lv = this.entries[dead].lv;
      this.levelCounts[lv] = Math.max(0, this.levelCounts[lv] - 1);
      dead++;
    }
    this.entries.splice(0, dead);
    this.firstEntry += dead;
    for (const [s, e] of this.open) if (e.dead) this.open.delete(s);
    if (this.view) this.view.splice(0, lowerBound(this.view, this.firstId));
    this.trimmed = (this.trimmed ?? 0) + drop;
    this._spanStale = true;
  }

  // Entry ids follow first-line ids, so only a prefix of the entries can have lost lines.
  _dropEntryLines() {
    for (const e of this.entries) {
      if (e.lines.length > 0 && e.lines[0] >= this.firstId) break;
      if (e.lines.length === 0) continue;
      e.lines.splice(0, lowerBound(e.lines, this.firstId));
      if (e.lines.length === 0) e.dead = true;
    }
  }

  // Parses entry times in entry order up to entry `upTo`, so that an entry without a time of its
  // own takes the latest earlier time of its source.
  _parseTimesTo(upTo) {
    const end = Math.min(upTo, this.nextEntry - 1);
    for (let id = Math.max(this.tsDone, this.firstEntry); id <= end; id++) {
      const e = this.entries[id - this.firstEntry];
      if (e.m || e.lines.length === 0) {
        e.ts = null;
        continue;
      }
      const rec = this.lines[e.lines[0] - this.firstId];
      const own = parseTimestamp(rec.r ?? rec.t);
      if (own === null) {
        e.ts = this.lastTs.get(e.s) ?? null;
        continue;
      }
      e.ts = own;
      this.lastTs.set(e.s, own);
      if (this.minTs === null || own < this.minTs) this.minTs = own;
      if (this.maxTs === null || own > this.maxTs) this.maxTs = own;
    }
    if (end + 1 > this.tsDone) this.tsDone = end + 1;
  }

  timeSpan() {
    this._parseTimesTo(this.nextEntry - 1);
    if (this._spanStale) {
      this.minTs = null;
      this.maxTs = null;
      for (const e of this.entries) {
        if (e.lines.length === 0 || e.ts == null) continue;
        if (this.minTs === null || e.ts < this.minTs) this.minTs = e.ts;
        if (this.maxTs === null || e.ts > this.maxTs) this.maxTs = e.ts;
      }
      this._spanStale = false;
    }
    return { min: this.minTs, max: this.maxTs };
  }

  _match(e) {
    if (e.m) return true;
    if (e.dead || e.lines.length === 0) return false;
    if (this.filter.timed) this._parseTimesTo(e.id);
    // One array serves every test; the filter does not keep it.
    const texts = this._texts;
    texts.length = e.lines.length;
    for (let i = 0; i < e.lines.length; i++) texts[i] = this.lines[e.lines[i] - this.firstId].t;
    const hit = this.filter.match(texts, e.lv, e.ts ?? null) === true;
    texts.length = 0;
    return hit;
  }

  _matchOf(e) {
    if (e.match === undefined) e.match = this._match(e);
    return e.match;
  }

  // The visible entries among `from` … `hi` − 1; match flags are read from `lo` on, so that a
  // match up to C entries before `from` still shows its context.
  _visibleEntries(lo, hi, from, C) {
    const out = [];
    if (C === 0) {
      for (let id = from; id < hi; id++) {
        const e = this.entries[id - this.firstEntry];
        if (this._matchOf(e)) out.push(e);
      }
      return out;
    }
    const n = hi - lo;
    const flags = new Uint8Array(n);
    for (let k = 0; k < n; k++) flags[k] = this._matchOf(this.entries[lo + k - this.firstEntry]) ? 1 : 0;
    // Distance to the nearest match at or after each position, then walk forward with the last one.
    const nextMatch = new Int32Array(n);
    let next = Infinity;
    for (let k = n - 1; k >= 0; k--) {
      if (flags[k]) next = k;
      nextMatch[k] = next === Infinity ? -1 : next;
    }
    let prev = -Infinity;
    for (let k = 0; k < n; k++) {
      if (flags[k]) prev = k;
      if (lo + k < from) continue;
      const near = k - prev <= C || (nextMatch[k] >= 0 && nextMatch[k] - k <= C);
      if (near) out.push(this.entries[lo + k - this.firstEntry]);
    }
    return out;
  }

  _linesOf(entries) {
    const ids = [];
    let sorted = true;
    for (const e of entries) {
      for (const id of e.lines) {
        if (ids.length > 0 && id < ids[ids.length - 1]) sorted = false;
        ids.push(id);
      }
    }
    if (!sorted) ids.sort((a, b) => a - b);
    return ids;
  }

  _fullView() {
    const C = this.filter.context;
    return this._linesOf(this._visibleEntries(this.firstEntry, this.nextEntry, this.firstEntry, C));
  }

  // After an append touched entries from e0 on: those are tested again, and the view is rebuilt
  // from the first entry whose visibility can have changed.
  _updateViewFrom(e0) {
    const C = this.filter.context;
    for (let id = e0; id < this.nextEntry; id++) {
      const e = this.entries[id - this.firstEntry];
      e.match = this._match(e);
    }
    const startE = Math.max(this.firstEntry, e0 - C);
    const visible = this._visibleEntries(Math.max(this.firstEntry, startE - C), this.nextEntry, startE, C);
    const first = this.entry(startE);
    const minLine = first && first.lines.length > 0 ? first.lines[0] : this.firstId;
    const cut = lowerBound(this.view, minLine);
    const retained = [];
    for (let i = cut; i < this.view.length; i++) {
      const id = this.view[i];
      if (this.lines[id - this.firstId].e < startE) retained.push(id);
    }
    const tail = mergeAscending(retained, this._linesOf(visible));
    this.view.length = cut;
    for (const id of tail) this.view.push(id);
  }

  // Makes `compiled` the filter and rebuilds the view in slices; a later call supersedes this one,
  // which then ends at its next yield without touching the view.
  async setFilter(compiled) {
    this.filter = compiled ?? null;
    const gen = ++this.generation;
    if (!this.filter) {
      this.view = null;
      this.rebuilding = false;
      this._emit('view');
      return;
    }
    this.rebuilding = true;
    const started = this._now();
    let inSlice = 0;
    for (let id = this.firstEntry; ; id++) {
      if (id < this.firstEntry) id = this.firstEntry;
      if (id >= this.nextEntry) break;
      const e = this.entries[id - this.firstEntry];
      e.match = this._match(e);
      if (++inSlice < this._sliceSize) continue;
      inSlice = 0;
      if (this._now() - started <= this._sliceMs) continue;
      this._emit('progress', (id + 1 - this.firstEntry) / Math.max(1, this.nextEntry - this.firstEntry));
      await this._yield();
      if (gen !== this.generation) return;
    }
    this.view = this._fullView();
    this.rebuilding = false;
    this._emit('view');
  }

  // Rebuilds every line and entry from the raw texts after `group` or `json` changed.
  reprocess() {
    const noted = this.lines.map((rec) => ({ raw: rec.r ?? rec.t, s: rec.s, m: rec.m === 1 ? 1 : 0 }));
    const filter = this.filter;
    this.setFilter(null);
    this.clear();
    for (let i = 0; i < noted.length;) {
      const s = noted[i].s;
      const texts = [];
      const marks = [];
      for (; i < noted.length && noted[i].s === s; i++) {
        texts.push(noted[i].raw);
        marks.push(noted[i].m);
      }
      this.append(s, texts, marks);
    }
    // The lines are old ones; none of them is a new error.
    this.lastNewErrors = 0;
    return this.setFilter(filter);
  }

  clear() {
    this._empty();
    this.view = this.filter ? [] : null;
    this.version++;
  }
}
