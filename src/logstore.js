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
    this._shownFilter = null;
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

  // Single fields by id, for readers that look at many lines or entries: no record is built.
  // Outside the buffer: undefined text and entry, no marker, level 0, start −1, no lines.
  text(id) {
    return this.line(id)?.t;
  }

  entryOf(id) {
    return this.line(id)?.e;
  }

  isMarker(id) {
    return this.line(id)?.m === 1;
  }

  entryLevel(e) {
    return this.entry(e)?.lv ?? 0;
  }

  // The entry's first line still in the buffer.
  entryStart(e) {
    const entry = this.entry(e);
    return entry && entry.lines.length > 0 ? entry.lines[0] : -1;
  }

  entryLineCount(e) {
    return this.entry(e)?.lines.length ?? 0;
  }

  // The entry's flag in the view on screen: true, false, or undefined when not tested.
  entryMatch(e) {
    return this.entry(e)?.match;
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
    const firstNew = this.nextId;
    const firstNewEntry = this.nextEntry;
    try {
      const touched = new Set();
      for (let i = 0; i < texts.length; i++) touched.add(this._appendLine(s, texts[i], Array.isArray(marks) && marks[i] === 1));
      const trimmed = this._trim();
      if (this.filter && !this.rebuilding) this._updateView(touched, trimmed, firstNew, firstNewEntry);
    } catch (error) {
      this._recover(error);
    }
    return this.nextId - firstNew;
  }

  _appendLine(s, value, separator) {
    const raw = typeof value === 'string' ? value : value == null ? '' : String(value);
    const t = this.json ? formatJson(raw) ?? raw : raw;
    const id = this.nextId++;
    let e = this.open.get(s);
    if (this._continues(e, t, separator)) {
      e.lines.push(id);
      // A rebuild may have tested this entry already; its new line can change the answer.
      if (this.rebuilding) e.rebuilt = undefined;
    } else {
      const lv = separator ? 0 : detectLevel(t);
      // Every field an entry will get is there from the start, so the 1 M entries of a full buffer
      // keep one shape. `first` is the entry's original first line, which its id follows; `match`
      // and `vis` belong to the view being shown, `rebuilt` to a rebuild still running.
      e = { id: this.nextEntry++, first: id, lines: [id], lv, s, m: separator ? 1 : 0, ts: undefined,
        match: undefined, vis: 0, rebuilt: undefined, dead: false };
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
  // Returns the entries that lost lines (null when nothing was dropped).
  _trim() {
    const limit = this._maxLines;
    const margin = Math.floor(limit * 0.05);
    const over = this.size - limit;
    if (over <= Math.max(1000, limit * 0.05)) return null;
    const drop = over + margin;
    this.lines.splice(0, drop);
    this.firstId += drop;
    const changed = this._dropEntryLines();
    let dead = 0;
    while (dead < this.entries.length && this.entries[dead].dead) dead++;
    this.entries.splice(0, dead);
    this.firstEntry += dead;
    for (const [s, e] of this.open) if (e.dead) this.open.delete(s);
    if (this.view) this.view.splice(0, lowerBound(this.view, this.firstId));
    this.trimmed = (this.trimmed ?? 0) + drop;
    this._spanStale = true;
    return changed;
  }

  // Entry ids follow each entry's original first line, so the entries that can have lost lines are
  // those before the first one whose original first line is still buffered. Any of them, not only a
  // prefix, may keep lines: the sources of a tab interleave. An entry left empty is dead, and no
  // longer counts for its level.
  _dropEntryLines() {
    const changed = [];
    for (const e of this.entries) {
      if (e.first >= this.firstId) break;
      if (e.dead) continue;
      const cut = lowerBound(e.lines, this.firstId);
      if (cut === 0) continue;
      e.lines.splice(0, cut);
      // A running rebuild may have tested it with the lines it just lost.
      e.rebuilt = undefined;
      if (e.lines.length === 0) {
        e.dead = true;
        this.levelCounts[e.lv] = Math.max(0, this.levelCounts[e.lv] - 1);
      }
      changed.push(e);
    }
    return changed;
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
      if (own !== null) this.lastTs.set(e.s, own);
      e.ts = own ?? this.lastTs.get(e.s) ?? null;
      // A borrowed time counts as well: its own entry may be gone already.
      if (e.ts === null) continue;
      if (this.minTs === null || e.ts < this.minTs) this.minTs = e.ts;
      if (this.maxTs === null || e.ts > this.maxTs) this.maxTs = e.ts;
    }
    if (end + 1 > this.tsDone) this.tsDone = end + 1;
  }

  timeSpan() {
    try {
      this._parseTimesTo(this.nextEntry - 1);
      if (this._spanStale) this._recomputeSpan();
    } catch (error) {
      console.error(error);
    }
    return { min: this.minTs, max: this.maxTs };
  }

  _recomputeSpan() {
    this.minTs = null;
    this.maxTs = null;
    for (const e of this.entries) {
      if (e.dead || e.ts == null) continue;
      if (this.minTs === null || e.ts < this.minTs) this.minTs = e.ts;
      if (this.maxTs === null || e.ts > this.maxTs) this.maxTs = e.ts;
    }
    this._spanStale = false;
  }

  // A separator passes while its line is buffered; an entry whose lines are all gone never does.
  _match(e) {
    if (e.dead || e.lines.length === 0) return false;
    if (e.m) return true;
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

  // Sets `vis` of the entries `from` … `to` − 1 from the match flags around them (a match up to C
  // entries before or after an entry shows it) and calls `flipped(e)` for each entry whose
  // visibility changed. One pass with a running count of the matches inside the window.
  _placeEntries(from, to, C, flipped) {
    const lo = Math.max(this.firstEntry, from - C);
    const hi = Math.min(this.nextEntry, to + C);
    const at = (id) => this.entries[id - this.firstEntry];
    let inWindow = 0;
    for (let id = lo; id < Math.min(hi, from + C + 1); id++) if (this._matchOf(at(id))) inWindow++;
    for (let id = from; id < to; id++) {
      if (id - C - 1 >= lo && at(id - C - 1).match) inWindow--;
      if (id > from && id + C < hi && this._matchOf(at(id + C))) inWindow++;
      const e = at(id);
      const vis = inWindow > 0 ? 1 : 0;
      if (vis !== e.vis) {
        e.vis = vis;
        if (flipped) flipped(e);
      }
    }
  }

  // The view from the flags alone: every buffered line of every visible entry, ascending.
  _fullView() {
    this._placeEntries(this.firstEntry, this.nextEntry, this.filter.context, null);
    const ids = [];
    let sorted = true;
    for (const e of this.entries) {
      if (!e.vis) continue;
      for (const id of e.lines) {
        if (ids.length > 0 && id < ids[ids.length - 1]) sorted = false;
        ids.push(id);
      }
    }
    if (!sorted) ids.sort((a, b) => a - b);
    return ids;
  }

  // Keeps the view equal to what `_fullView` would give after a batch: the entries that gained or
  // lost lines are tested again, only the new entries and those within the context of a changed
  // flag are placed again, and the lines that come or go are merged into the view in one pass.
  _updateView(touched, trimmed, firstNew, firstNewEntry) {
    const C = this.filter.context;
    const changedFlags = [];
    const retest = (e) => {
      const was = e.match === true;
      e.match = this._match(e);
      if (e.match !== was) changedFlags.push(e.id);
    };
    for (const e of touched) retest(e);
    if (trimmed) for (const e of trimmed) if (!touched.has(e)) retest(e);
    const added = [];
    const removed = [];
    const flippedEntries = new Set();
    const flipped = (e) => {
      flippedEntries.add(e);
      for (const id of e.lines) (e.vis ? added : removed).push(id);
    };
    for (const [from, to] of this._windows(changedFlags, C, firstNewEntry)) this._placeEntries(from, to, C, flipped);
    for (const e of touched) {
      if (!e.vis || flippedEntries.has(e)) continue;
      // Only the batch's own lines are new; an entry that just became visible brought all of its own.
      for (let k = lowerBound(e.lines, firstNew); k < e.lines.length; k++) added.push(e.lines[k]);
    }
    this._mergeIntoView(added, removed);
  }

  // The ranges [from, to) of entries to place again, in order and without overlaps: those within C
  // of a changed flag, and the new entries from `firstNewEntry` on.
  _windows(ids, C, firstNewEntry) {
    const ranges = ids.map((id) => [id - C, id + C + 1]);
    ranges.push([firstNewEntry, this.nextEntry]);
    ranges.sort((a, b) => a[0] - b[0]);
    const out = [];
    for (const [lo, hi] of ranges) {
      const from = Math.max(this.firstEntry, lo);
      const to = Math.min(this.nextEntry, hi);
      if (from >= to) continue;
      const last = out[out.length - 1];
      if (last && from <= last[1]) last[1] = Math.max(last[1], to);
      else out.push([from, to]);
    }
    return out;
  }

  _mergeIntoView(added, removed) {
    if (added.length === 0 && removed.length === 0) return;
    added.sort((a, b) => a - b);
    const view = this.view;
    if (removed.length === 0 && (view.length === 0 || added[0] > view[view.length - 1])) {
      for (const id of added) view.push(id);
      return;
    }
    removed.sort((a, b) => a - b);
    const out = [];
    let i = 0;
    let j = 0;
    let r = 0;
    while (i < view.length || j < added.length) {
      if (j >= added.length || (i < view.length && view[i] < added[j])) {
        const id = view[i++];
        while (r < removed.length && removed[r] < id) r++;
        if (r < removed.length && removed[r] === id) continue;
        out.push(id);
      } else {
        out.push(added[j++]);
      }
    }
    this.view = out;
  }

  // Makes `compiled` the filter and rebuilds the view in slices; a later call supersedes this one,
  // which then ends at its next yield without touching the view. The flags of the view being shown
  // stay as they are until the new view replaces it; an unexpected error falls back to that view.
  async setFilter(compiled) {
    this.filter = compiled ?? null;
    const gen = ++this.generation;
    if (!this.filter) {
      this.view = null;
      this._shownFilter = null;
      this.rebuilding = false;
      this._emit('view');
      return;
    }
    this.rebuilding = true;
    try {
      if (!(await this._testAllEntries(gen))) return;
      for (const e of this.entries) {
        e.match = e.rebuilt === undefined ? this._match(e) : e.rebuilt;
        e.rebuilt = undefined;
      }
      this.view = this._fullView();
      this._shownFilter = this.filter;
      this.rebuilding = false;
      this._emit('view');
    } catch (error) {
      if (gen === this.generation) this._recover(error);
      else console.error(error);
    }
  }

  // Tests every entry into its `rebuilt` flag, re-reading the newest entry at every step and moving
  // on to `firstEntry` when a trim dropped the next one. False when a newer call took over.
  async _testAllEntries(gen) {
    const started = this._now();
    let inSlice = 0;
    for (let id = this.firstEntry; ; id++) {
      if (id < this.firstEntry) id = this.firstEntry;
      if (id >= this.nextEntry) return true;
      const e = this.entries[id - this.firstEntry];
      e.rebuilt = this._match(e);
      if (++inSlice < this._sliceSize) continue;
      inSlice = 0;
      if (this._now() - started <= this._sliceMs) continue;
      this._emit('progress', (id + 1 - this.firstEntry) / Math.max(1, this.nextEntry - this.firstEntry));
      await this._yield();
      if (gen !== this.generation) return false;
    }
  }

  // After an unexpected error: logged, then back to the filter whose view was shown, with that
  // view built afresh from the buffer; when even that fails, no filter. The store stays usable.
  _recover(error) {
    console.error(error);
    this.generation++;
    this.rebuilding = false;
    this.filter = this._shownFilter ?? null;
    try {
      if (this.filter) {
        for (const e of this.entries) {
          e.match = this._match(e);
          e.rebuilt = undefined;
        }
        this.view = this._fullView();
      } else {
        this.view = null;
      }
    } catch (again) {
      console.error(again);
      this.filter = null;
      this._shownFilter = null;
      this.view = null;
    }
    this._emit('view');
  }

  // Rebuilds every line and entry from the raw texts after `group` or `json` changed.
  reprocess() {
    try {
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
    } catch (error) {
      this._recover(error);
      return Promise.resolve();
    }
  }

  clear() {
    this._empty();
    this.view = this.filter ? [] : null;
    this.version++;
  }
}
