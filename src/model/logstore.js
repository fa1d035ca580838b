// The buffer of one tab: lines with ids, entries grouped per source, levels, lazily parsed entry
// times, the line limit, and the filtered view with its context. Lines and entries live in typed
// columns (storecolumns.js); only their texts are strings. Runs on the page's one script thread;
// the only interleaving is at the yields of a running filter rebuild or reprocess. No DOM.

import { riskyPatternReason } from './patternguard.js';
import { DEFAULT_CONT_RE, formatJson, levelOfStripped, mayContinueByDefault, parseTimestamp, stripPrefix } from './presets.js';
import { CHUNK, SLOT, ChunkList, EntryChunk, IdList, LineChunk, unwrap } from './storecolumns.js';

export const MAX_ENTRY_LINES = 2000;
export const DEFAULT_MAX_LINES = 1000000;
// The ceiling on the buffered text, so that very long lines cannot exhaust memory before the line
// limit is reached. Counted in characters: one byte each in the engine's 8-bit strings, which log
// text mostly is.
export const DEFAULT_MAX_TEXT_BYTES = 2 ** 30;

const MAX_LEN_CAP = 5000;
const LEVEL_COUNT = 6;
const ERROR_LEVEL = 5;
const UNTESTED = -1;
// A rebuild or a reprocess gives the thread back once its slice has run this long, and looks at
// the clock after about this many entries tested or lines appended.
const SLICE_MS = 25;
const CHECK_EVERY = 1024;
// Work counted towards the next look at the clock: testing a line against the filter costs about
// as much as this many of the cheap steps (placing an entry, listing a line).
const TEST_WORK = 16;
// The largest batch the store's trimming leaves room for in its recycled chunks.
const BATCH_ROOM = 22000;
// The most older lines the view's change journal holds before it says only "everything changed".
const EDITS_CAP = 65536;

// Any positive finite number, floored; everything else (0 included) means the default.
function validLimit(v, fallback) {
  return typeof v === 'number' && Number.isFinite(v) && v >= 1 ? Math.floor(v) : fallback;
}

function compileContinuation(source) {
  if (typeof source === 'string' && source !== '' && !riskyPatternReason(source, '')) {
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

function sortIfNeeded(list) {
  const { ids, start, end } = list;
  for (let i = start + 1; i < end; i++) {
    if (ids[i] < ids[i - 1]) {
      ids.subarray(start, end).sort();
      return;
    }
  }
}

export class LogStore {
  // options: maxLines, maxTextBytes, group, json, contRe; for tests and benchmarks also yieldFn (how a rebuild
  // gives the thread back), now (the clock), sliceSize (entries tested between looks at the
  // clock), sliceMs (the longest slice) and startId (where both numberings start).
  constructor(options = {}) {
    const o = options && typeof options === 'object' ? options : {};
    this._lines = new ChunkList(() => new LineChunk());
    this._entries = new ChunkList(() => new EntryChunk());
    this.maxLines = o.maxLines;
    this.maxTextBytes = o.maxTextBytes;
    this.group = o.group !== false;
    this.json = o.json === true;
    this.setContinuation(o.contRe);
    this._yield = typeof o.yieldFn === 'function' ? o.yieldFn : yieldToEventLoop;
    this._now = typeof o.now === 'function' ? o.now : () => performance.now();
    this._checkEvery = Number.isInteger(o.sliceSize) && o.sliceSize > 0 ? o.sliceSize : CHECK_EVERY;
    this._sliceMs = typeof o.sliceMs === 'number' ? o.sliceMs : SLICE_MS;
    this._origin = Number.isSafeInteger(o.startId) && o.startId >= 0 ? o.startId : 0;
    this.onChange = null;
    this.filter = null;
    this.generation = 0;
    this.version = 0;
    this.trimmed = undefined;
    // The view on screen, the filter it was built with and which of each entry's two flag sets
    // belongs to it; the running rebuild (`_rb`) writes the other set and a view of its own.
    this._view = null;
    this._shownFilter = null;
    this._shown = 0;
    this._rb = null;
    this._spare = null;
    this._rp = null;
    this._rpToken = 0;
    this._rebuilds = 0;
    // When the store's work in the running task began: a rebuild started inside another one's
    // slice (a filter set from its progress report, or the filter set again at the end of a
    // reprocess) shares that slice's time instead of adding a slice of its own to the task.
    this._turnStart = null;
    // Reused buffers: an entry's texts for the filter, the ids that come and go in one update.
    this._one = [undefined];
    this._many = [];
    this._added = new IdList();
    this._removed = new IdList();
    this._merged = new IdList();
    this._flips = [];
    this._ranges = [];
    this._edits = { ids: [], all: false };
    this._empty();
  }

  get maxLines() {
    return this._maxLines;
  }

  set maxLines(v) {
    this._maxLines = validLimit(v, DEFAULT_MAX_LINES);
    // Enough recycled chunks for what one trim drops and the batch that follows it.
    const chunks = Math.ceil((this._maxLines * 0.05 + 1000 + BATCH_ROOM) / CHUNK) + 2;
    this._lines.poolLimit = chunks;
    this._entries.poolLimit = chunks;
  }

  get maxTextBytes() {
    return this._maxTextBytes;
  }

  set maxTextBytes(v) {
    this._maxTextBytes = validLimit(v, DEFAULT_MAX_TEXT_BYTES);
  }

  _empty() {
    const start = this._origin;
    this.firstId = start;
    this.nextId = start;
    this.firstEntry = start;
    this.nextEntry = start;
    this._lines.reset(start);
    this._entries.reset(start);
    this.open = new Map();
    // The last line of each source's open entry, the one its next line links on from.
    this._openLast = new Map();
    this.levelCounts = new Array(LEVEL_COUNT).fill(0);
    this.maxLen = 0;
    // The characters of the buffered texts, raw texts that differ from them included.
    this.textBytes = 0;
    this.lastNewErrors = 0;
    this.tsDone = start;
    this._lastTs = [];
    this.minTs = null;
    this.maxTs = null;
    this._spanStale = false;
    this._forgetViewEdits();
  }

  get size() {
    return this.nextId - this.firstId;
  }

  get lastId() {
    return this.nextId - 1;
  }

  // Non-null exactly while a filtered view is on screen; read it through viewLength and viewId.
  get view() {
    return this._view;
  }

  get rebuilding() {
    return this._rb !== null || this._rp !== null;
  }

  // ---------------------------------------------------------------- reading

  _lineChunk(id) {
    return Number.isInteger(id) && id >= this.firstId && id < this.nextId ? this._lines.at(id) : undefined;
  }

  _entryChunk(e) {
    return Number.isInteger(e) && e >= this.firstEntry && e < this.nextEntry ? this._entries.at(e) : undefined;
  }

  // A record built on demand; readers of many lines use the single-field accessors below.
  line(id) {
    const c = this._lineChunk(id);
    if (!c) return undefined;
    const k = id & SLOT;
    const e = unwrap(c.entry[k], this.nextEntry);
    const ec = this._entries.at(e);
    const rec = { t: c.text[k], s: ec.source[e & SLOT], e };
    const raw = c.raw ? c.raw[k] : undefined;
    if (raw !== undefined) rec.r = raw;
    if (ec.marker[e & SLOT] === 1) rec.m = 1;
    return rec;
  }

  entry(id) {
    const c = this._entryChunk(id);
    if (!c) return undefined;
    const k = id & SLOT;
    return { id, lines: this.entryLineIds(id), lv: c.level[k], s: c.source[k], m: c.marker[k],
      match: this.entryMatch(id), ts: this._tsOf(c, k, id), dead: c.count[k] === 0 };
  }

  entryLines(id) {
    return this.entryLineIds(id).map((l) => this.line(l));
  }

  // The ids of the entry's lines still in the buffer, ascending.
  entryLineIds(e) {
    const c = this._entryChunk(e);
    if (!c) return [];
    const ids = [];
    this._eachLine(c, e & SLOT, (id) => ids.push(id));
    return ids;
  }

  _eachLine(c, k, fn) {
    let n = c.count[k];
    if (n === 0) return;
    let id = unwrap(c.head[k], this.nextId);
    for (;;) {
      fn(id);
      if (--n === 0) return;
      id += this._lines.at(id).next[id & SLOT];
    }
  }

  _tsOf(c, k, e) {
    if (e >= this.tsDone) return undefined;
    const ts = c.times()[k];
    return ts === ts ? ts : null;
  }

  // Single fields by id, for readers that look at many lines or entries: no record is built.
  // Outside the buffer: undefined text and entry, no marker, level 0, start −1, no lines.
  text(id) {
    const c = this._lineChunk(id);
    return c ? c.text[id & SLOT] : undefined;
  }

  // The raw text: what the source sent, before any JSON rendering.
  rawText(id) {
    const c = this._lineChunk(id);
    if (!c) return undefined;
    const raw = c.raw ? c.raw[id & SLOT] : undefined;
    return raw ?? c.text[id & SLOT];
  }

  entryOf(id) {
    const c = this._lineChunk(id);
    return c ? unwrap(c.entry[id & SLOT], this.nextEntry) : undefined;
  }

  sourceOf(id) {
    const e = this.entryOf(id);
    return e === undefined ? undefined : this._entries.at(e).source[e & SLOT];
  }

  isMarker(id) {
    const e = this.entryOf(id);
    return e !== undefined && this._entries.at(e).marker[e & SLOT] === 1;
  }

  entryLevel(e) {
    const c = this._entryChunk(e);
    return c ? c.level[e & SLOT] : 0;
  }

  // The entry's first line still in the buffer.
  entryStart(e) {
    const c = this._entryChunk(e);
    return c && c.count[e & SLOT] > 0 ? unwrap(c.head[e & SLOT], this.nextId) : -1;
  }

  entryLineCount(e) {
    const c = this._entryChunk(e);
    return c ? c.count[e & SLOT] : 0;
  }

  // The entry's flag in the view on screen: true, false, or undefined when not tested.
  entryMatch(e) {
    const c = this._entryChunk(e);
    if (!c || c.flag === null) return undefined;
    const flag = c.flag[this._shown][e & SLOT];
    return flag === UNTESTED ? undefined : flag === 1;
  }

  viewLength() {
    return this._view ? this._view.length : this.size;
  }

  viewId(index) {
    const v = this._view;
    if (!v) return this.firstId + index;
    return index >= 0 && index < v.length ? unwrap(v.at(index), this.nextId) : undefined;
  }

  indexOfId(id) {
    if (this._view) return this._lowerBoundIn(this._view, id);
    return Math.max(0, Math.min(this.size - 1, id - this.firstId));
  }

  isVisible(id) {
    if (!this._view) return id >= this.firstId && id < this.nextId;
    const i = this._lowerBoundIn(this._view, id);
    return i < this._view.length && this.viewId(i) === id;
  }

  // First index of an id list whose id is >= id; ids compare by their distance from `firstId`.
  _lowerBoundIn(list, id) {
    // Ids a trim is about to drop lie below `firstId`, at negative distances.
    const x = id - this.firstId;
    const { ids, start } = list;
    const f = this.firstId;
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (((ids[start + mid] - f) | 0) < x) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  setContinuation(source) {
    this.contRe = compileContinuation(source);
    this._builtinCont = this.contRe.source === new RegExp(DEFAULT_CONT_RE).source ? this.contRe : null;
  }

  // The start of the store's work in this task, from the first slice that asks.
  _turnStarted() {
    this._turnStart ??= this._now();
    return this._turnStart;
  }

  // Whether the store's work has taken most of this task's slice.
  _turnSpent() {
    return this._turnStart !== null && this._now() - this._turnStart > this._sliceMs / 2;
  }

  // The store gives the thread back (or is done): the next slice starts a turn of its own.
  _turnEnded() {
    this._turnStart = null;
  }

  _emit(kind, fraction) {
    if (typeof this.onChange !== 'function') return;
    try {
      this.onChange(kind, fraction);
    } catch (e) {
      console.error(e);
    }
  }

  // ---------------------------------------------------------------- appending

  // Adds one batch of source s; returns the number of lines added. `lastNewErrors` tells how many
  // ERROR entries the batch started, which a trim in the same batch cannot hide. While a
  // reprocess runs, batches wait in order behind the lines it appends again.
  append(s, texts, marks) {
    this.lastNewErrors = 0;
    if (!Array.isArray(texts) || texts.length === 0) return 0;
    if (this._rp) {
      this._rp.queue.push({ s, texts: texts.slice(), marks: Array.isArray(marks) ? marks.slice() : null });
      return texts.length;
    }
    return this._appendBatch(s, texts, marks);
  }

  _appendBatch(s, texts, marks) {
    const firstNew = this.nextId;
    const firstNewEntry = this.nextEntry;
    try {
      const grown = this._addLines(s, texts, marks);
      const front = this.firstEntry;
      const trimmed = this._trim();
      if (this._rb) this._noteForRebuild(grown, trimmed);
      else if (this.filter) this._updateView(grown, trimmed, front, firstNew, firstNewEntry);
    } catch (error) {
      this._recover(error);
    }
    return this.nextId - firstNew;
  }

  // Stores the lines and groups them; returns the entry that was open before and gained lines,
  // or −1.
  _addLines(s, texts, marks) {
    const L = this._lines;
    const E = this._entries;
    const json = this.json;
    const withMarks = Array.isArray(marks);
    const before = this.open.has(s) ? this.open.get(s) : -1;
    let open = before;
    let oc = open >= 0 ? E.at(open) : undefined;
    let ok = open & SLOT;
    let last = open >= 0 ? this._openLast.get(s) : -1;
    let grown = -1;
    let maxLen = this.maxLen;
    let bytes = this.textBytes;
    let lc = L.at(this.nextId);
    try {
      for (let i = 0; i < texts.length; i++) {
        const id = this.nextId;
        const slot = id & SLOT;
        if (slot === 0 || lc === undefined) lc = L.ensure(id);
        const v = texts[i];
        const raw = typeof v === 'string' ? v : v == null ? '' : String(v);
        const t = json ? formatJson(raw) ?? raw : raw;
        const separator = withMarks && marks[i] === 1;
        lc.text[slot] = t;
        bytes += t.length;
        if (t !== raw) {
          (lc.raw ??= new Array(CHUNK))[slot] = raw;
          bytes += raw.length;
        }
        lc.next[slot] = 0;
        let body = null;
        if (oc !== undefined && !separator && this._joins(oc, ok, t === '' ? t : (body = stripPrefix(t)), t)) {
          L.at(last).next[last & SLOT] = id - last;
          oc.count[ok]++;
          lc.entry[slot] = open;
          if (open === before) grown = open;
        } else {
          open = this.nextEntry;
          oc = E.ensure(open);
          ok = open & SLOT;
          const level = separator ? 0 : levelOfStripped(body ?? stripPrefix(t));
          this._startEntry(oc, ok, id, level, s, separator);
          this.nextEntry = open + 1;
          this.levelCounts[level]++;
          if (level === ERROR_LEVEL) this.lastNewErrors++;
          lc.entry[slot] = open;
        }
        last = id;
        this.nextId = id + 1;
        if (t.length > maxLen) maxLen = Math.min(MAX_LEN_CAP, t.length);
      }
    } finally {
      this.maxLen = maxLen;
      this.textBytes = bytes;
      if (open >= 0) {
        this.open.set(s, open);
        this._openLast.set(s, last);
      }
    }
    return grown;
  }

  // Whether a line (its display text t, `body` without its prefix) continues the open entry.
  _joins(c, k, body, t) {
    if (!this.group || c.marker[k] === 1 || c.count[k] >= MAX_ENTRY_LINES) return false;
    if (t === '') return c.count[k] > 1;
    if (this.contRe === this._builtinCont && !mayContinueByDefault(body)) return false;
    try {
      return this.contRe.test(body);
    } catch {
      return false;
    }
  }

  _startEntry(c, k, id, level, s, separator) {
    c.first[k] = id;
    c.head[k] = id;
    c.count[k] = 1;
    c.level[k] = level;
    c.marker[k] = separator ? 1 : 0;
    c.source[k] = s;
    if (c.ts !== null) c.ts[k] = NaN;
    if (c.flag === null && this.filter !== null) c.withFilter();
    if (c.flag !== null) {
      c.flag[0][k] = UNTESTED;
      c.flag[1][k] = UNTESTED;
      c.vis[0][k] = 0;
      c.vis[1][k] = 0;
      c.stale[k] = 0;
    }
  }

  // ---------------------------------------------------------------- trimming

  // Drops the oldest lines in bulk once the buffer is well past its line limit, or past its text
  // ceiling, leaving 95 % of it; the newest line always stays. Returns the entries that lost
  // lines, ascending (null when nothing was dropped).
  _trim() {
    const cut = Math.min(this.nextId - 1, Math.max(this._lineCut(), this._textCut()));
    if (cut <= this.firstId) return null;
    this.textBytes -= this._textBytesBelow(cut);
    const changed = this._dropEntryLines(cut);
    this.trimmed = (this.trimmed ?? 0) + (cut - this.firstId);
    this.firstId = cut;
    const E = this._entries;
    while (this.firstEntry < this.nextEntry && E.at(this.firstEntry).count[this.firstEntry & SLOT] === 0) this.firstEntry++;
    this._lines.dropBelow(cut);
    E.dropBelow(this.firstEntry);
    for (const [s, e] of this.open) {
      if (e >= this.firstEntry && E.at(e).count[e & SLOT] > 0) continue;
      this.open.delete(s);
      this._openLast.delete(s);
    }
    if (this._view) this._view.dropFront(this._lowerBoundIn(this._view, cut));
    if (this._rb) this._rb.ids.dropFront(this._lowerBoundIn(this._rb.ids, cut));
    this._spanStale = true;
    return changed;
  }

  // The first line to keep for the line limit (`firstId` when nothing need go).
  _lineCut() {
    const limit = this._maxLines;
    const over = this.size - limit;
    if (over <= Math.max(1000, limit * 0.05)) return this.firstId;
    return this.firstId + over + Math.floor(limit * 0.05);
  }

  // The first line to keep for the text ceiling: the oldest lines go until 95 % of it is left.
  _textCut() {
    if (this.textBytes <= this._maxTextBytes) return this.firstId;
    let excess = this.textBytes - Math.floor(this._maxTextBytes * 0.95);
    let id = this.firstId;
    while (excess > 0 && id < this.nextId) excess -= this._textBytesOf(id++);
    return id;
  }

  _textBytesOf(id) {
    const c = this._lines.at(id);
    const k = id & SLOT;
    const raw = c.raw ? c.raw[k] : undefined;
    return c.text[k].length + (raw === undefined ? 0 : raw.length);
  }

  _textBytesBelow(cut) {
    let n = 0;
    for (let id = this.firstId; id < cut; id++) n += this._textBytesOf(id);
    return n;
  }

  // Entry ids follow each entry's original first line, so the entries that can have lost lines are
  // those before the first one whose original first line is still buffered. Any of them, not only a
  // prefix, may keep lines: the sources of a tab interleave. An entry left empty is dead, and no
  // longer counts for its level.
  _dropEntryLines(cut) {
    const changed = [];
    const E = this._entries;
    const L = this._lines;
    const newest = this.nextId;
    for (let e = this.firstEntry; e < this.nextEntry; e++) {
      const c = E.at(e);
      const k = e & SLOT;
      if (unwrap(c.first[k], newest) >= cut) break;
      let n = c.count[k];
      let head = unwrap(c.head[k], newest);
      if (n === 0 || head >= cut) continue;
      while (n > 0 && head < cut) {
        const step = L.at(head).next[head & SLOT];
        n--;
        head += step;
      }
      c.count[k] = n;
      c.head[k] = head;
      if (n === 0) this.levelCounts[c.level[k]] = Math.max(0, this.levelCounts[c.level[k]] - 1);
      changed.push(e);
    }
    return changed;
  }

  // ---------------------------------------------------------------- times

  // Parses entry times in entry order up to entry `upTo`, so that an entry without a time of its
  // own takes the latest earlier time of its source.
  _parseTimesTo(upTo) {
    const end = Math.min(upTo, this.nextEntry - 1);
    let e = Math.max(this.tsDone, this.firstEntry);
    if (e > end) return;
    const E = this._entries;
    const L = this._lines;
    const newest = this.nextId;
    const lastTs = this._lastTs;
    let min = this.minTs;
    let max = this.maxTs;
    let c = null;
    let times = null;
    for (; e <= end; e++) {
      const k = e & SLOT;
      if (c === null || k === 0) {
        c = E.at(e);
        times = c.times();
      }
      let ts = NaN;
      if (c.marker[k] === 0 && c.count[k] > 0) {
        const head = unwrap(c.head[k], newest);
        const lc = L.at(head);
        const j = head & SLOT;
        const own = parseTimestamp(lc.raw?.[j] ?? lc.text[j]);
        const s = c.source[k];
        if (own !== null) lastTs[s] = ts = own;
        else if (lastTs[s] !== undefined) ts = lastTs[s];
        // A borrowed time counts as well: its own entry may be gone already.
        if (ts === ts) {
          if (min === null || ts < min) min = ts;
          if (max === null || ts > max) max = ts;
        }
      }
      times[k] = ts;
    }
    this.minTs = min;
    this.maxTs = max;
    this.tsDone = end + 1;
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
    let min = null;
    let max = null;
    for (let e = this.firstEntry; e < this.tsDone; e++) {
      const c = this._entries.at(e);
      const k = e & SLOT;
      const ts = c.times()[k];
      if (c.count[k] === 0 || ts !== ts) continue;
      if (min === null || ts < min) min = ts;
      if (max === null || ts > max) max = ts;
    }
    this.minTs = min;
    this.maxTs = max;
    this._spanStale = false;
  }

  // ---------------------------------------------------------------- the filter test

  // A separator passes while its line is buffered; an entry whose lines are all gone never does.
  _match(e, c = this._entries.at(e)) {
    const k = e & SLOT;
    const n = c.count[k];
    if (n === 0) return false;
    if (c.marker[k] === 1) return true;
    const f = this.filter;
    let ts = null;
    if (f.timed) {
      this._parseTimesTo(e);
      const v = c.times()[k];
      if (v === v) ts = v;
    }
    let id = unwrap(c.head[k], this.nextId);
    let lc = this._lines.at(id);
    if (n === 1) {
      this._one[0] = lc.text[id & SLOT];
      return f.match(this._one, c.level[k], ts) === true;
    }
    // One array serves every test; the filter does not keep it.
    const texts = this._many;
    texts.length = n;
    for (let i = 0; ;) {
      texts[i] = lc.text[id & SLOT];
      if (++i === n) break;
      id += lc.next[id & SLOT];
      lc = this._lines.at(id);
    }
    const hit = f.match(texts, c.level[k], ts) === true;
    texts.length = 0;
    return hit;
  }

  // The flag of entry e in set `set`, tested now when it is not known yet.
  _flagOf(set, e, c = this._entries.at(e)) {
    const k = e & SLOT;
    let flag = c.flag[set][k];
    if (flag === UNTESTED) {
      flag = this._match(e, c) ? 1 : 0;
      c.flag[set][k] = flag;
    }
    return flag === 1;
  }

  // ---------------------------------------------------------------- keeping the view

  // Sets the visibility in set `set` of the entries `from` … `to` − 1 from the flags around them
  // (a match up to C entries before or after an entry shows it) and calls `flipped(e, vis)` for
  // each entry whose visibility changed. One pass with a running count of the matches in the window.
  _place(set, from, to, C, flipped) {
    const E = this._entries;
    const lo = Math.max(this.firstEntry, from - C);
    const hi = Math.min(this.nextEntry, to + C);
    let inWindow = 0;
    for (let e = lo; e < Math.min(hi, from + C + 1); e++) if (this._flagOf(set, e)) inWindow++;
    for (let e = from; e < to; e++) {
      if (e - C - 1 >= lo && E.at(e - C - 1).flag[set][(e - C - 1) & SLOT] === 1) inWindow--;
      if (e > from && e + C < hi && this._flagOf(set, e + C)) inWindow++;
      const vis = E.at(e).vis[set];
      const now = inWindow > 0 ? 1 : 0;
      if (vis[e & SLOT] !== now) {
        vis[e & SLOT] = now;
        flipped(e, now);
      }
    }
  }

  // Pushes the distance from `firstId` of each of the entry's lines from `fromId` on.
  _collectLines(e, into, fromId) {
    const c = this._entries.at(e);
    let n = c.count[e & SLOT];
    if (n === 0) return;
    const f = this.firstId;
    let id = unwrap(c.head[e & SLOT], this.nextId);
    into.reserve(n);
    for (;;) {
      if (id >= fromId) into.push(id - f);
      if (--n === 0) return;
      id += this._lines.at(id).next[id & SLOT];
    }
  }

  // Tests entry e again in set `set`; notes it in `flips` when its flag changed.
  _retest(set, e, flips) {
    const c = this._entries.at(e);
    const k = e & SLOT;
    const was = c.flag[set][k] === 1;
    const now = this._match(e);
    c.flag[set][k] = now ? 1 : 0;
    if (now !== was) flips.push(e);
  }

  // Keeps the view equal to what a full rebuild would give after a batch: the entries that gained
  // or lost lines are tested again, only the new entries and those within the context of a changed
  // flag are placed again, and the lines that come or go are merged into the view in one pass.
  _updateView(grown, trimmed, front, firstNew, firstNewEntry) {
    const set = this._shown;
    const C = this.filter.context;
    const flips = this._flips;
    flips.length = 0;
    const newFrom = Math.max(firstNewEntry, this.firstEntry);
    let g = grown >= this.firstEntry ? grown : -1;
    if (trimmed) {
      for (const e of trimmed) {
        if (e < this.firstEntry) continue;
        if (g >= 0 && g <= e) {
          if (g !== e) this._retest(set, g, flips);
          g = -1;
        }
        this._retest(set, e, flips);
      }
    }
    if (g >= 0) this._retest(set, g, flips);
    for (let e = newFrom; e < this.nextEntry; e++) this._retest(set, e, flips);
    const extra = this.firstEntry > front && C > 0 ? [this.firstEntry, this.firstEntry + C] : [];
    extra.push(newFrom, this.nextEntry);
    const grownShown = grown >= this.firstEntry ? this._entries.at(grown).vis[set][grown & SLOT] : 0;
    this._placeAgain(set, flips, extra, C);
    // The batch's own lines of an entry that was shown and still is; one that just became visible
    // brought all of its lines already.
    if (grownShown === 1 && this._entries.at(grown).vis[set][grown & SLOT] === 1) this._collectLines(grown, this._added, firstNew);
    this._noteViewEdits(this._added, firstNew);
    this._noteViewEdits(this._removed, firstNew);
    this._mergeIntoView(this._view, this._added, this._removed);
  }

  // ---------------------------------------------------------------- the view's change journal

  // Notes the lines of `list` (distances from `firstId`) older than the batch starting at
  // `firstNew`: they came into the view or left it, wherever they lie.
  _noteViewEdits(list, firstNew) {
    const edits = this._edits;
    if (edits.all || list.length === 0) return;
    const f = this.firstId;
    for (let i = 0; i < list.length; i++) {
      const id = list.at(i) + f;
      if (id >= firstNew) continue;
      if (edits.ids.length === EDITS_CAP) {
        edits.all = true;
        edits.ids = [];
        return;
      }
      edits.ids.push(id);
    }
  }

  _forgetViewEdits() {
    this._edits.ids = [];
    this._edits.all = false;
  }

  // What changed in the shown view since the last call, besides lines appended at its end and
  // lines trimmed from its front: { ids, all }. `ids` are the older lines that came into the view
  // or left it (ascending, without repeats; each may have changed more than once, so a reader asks
  // `isVisible` for where it stands now); `all` means too many to list, or the view was replaced.
  takeViewEdits() {
    const { ids, all } = this._edits;
    this._edits = { ids: [], all: false };
    const f = this.firstId;
    const kept = ids.filter((id) => id >= f).sort((a, b) => a - b);
    return { ids: kept.filter((id, i) => i === 0 || kept[i - 1] !== id), all };
  }

  // Places again the entries around changed flags and the `extra` ranges; the lines of the
  // entries that became visible or hidden go to `_added` and `_removed`.
  _placeAgain(set, flips, extra, C) {
    const added = this._added;
    const removed = this._removed;
    added.clear();
    removed.clear();
    const flipped = (e, vis) => this._collectLines(e, vis ? added : removed, -Infinity);
    const ranges = this._windows(flips, C, extra);
    for (let r = 0; r < ranges.length; r += 2) this._place(set, ranges[r], ranges[r + 1], C, flipped);
  }

  // The ranges [from, to) of entries to place again, in order and without overlaps: those within C
  // of each changed flag (ids ascending), and the `extra` ranges (pairs, ascending).
  _windows(ids, C, extra) {
    const out = this._ranges;
    out.length = 0;
    const add = (lo, hi) => {
      const from = Math.max(this.firstEntry, lo);
      const to = Math.min(this.nextEntry, hi);
      if (from >= to) return;
      const n = out.length;
      if (n > 0 && from <= out[n - 1]) out[n - 1] = Math.max(out[n - 1], to);
      else out.push(from, to);
    };
    let x = 0;
    for (const id of ids) {
      for (; x < extra.length && extra[x] <= id - C; x += 2) add(extra[x], extra[x + 1]);
      add(id - C, id + C + 1);
    }
    for (; x < extra.length; x += 2) add(extra[x], extra[x + 1]);
    return out;
  }

  // Merges `added` into `list` and takes `removed` out of it (both distances from `firstId`),
  // rewriting only the tail from the lowest id that changes.
  _mergeIntoView(list, added, removed) {
    if (added.length === 0 && removed.length === 0) return;
    const f = this.firstId;
    sortIfNeeded(added);
    sortIfNeeded(removed);
    if (removed.length === 0 && (list.length === 0 || added.at(0) > ((list.last() - f) | 0))) {
      list.reserve(added.length);
      for (let i = 0; i < added.length; i++) list.push(added.at(i) + f);
      return;
    }
    const lowest = removed.length === 0 ? added.at(0) : added.length === 0 ? removed.at(0) : Math.min(added.at(0), removed.at(0));
    const p = this._lowerBoundIn(list, f + lowest);
    const out = this._merged;
    out.clear();
    out.reserve(list.length - p + added.length);
    let i = p;
    let a = 0;
    let r = 0;
    while (i < list.length || a < added.length) {
      if (a >= added.length || (i < list.length && ((list.at(i) - f) | 0) < added.at(a))) {
        const o = (list.at(i++) - f) | 0;
        while (r < removed.length && removed.at(r) < o) r++;
        if (r < removed.length && removed.at(r) === o) continue;
        out.push(o);
      } else {
        out.push(added.at(a++));
      }
    }
    list.truncate(p);
    list.reserve(out.length);
    for (let k = 0; k < out.length; k++) list.push(out.at(k) + f);
  }

  // ---------------------------------------------------------------- rebuilding

  // Makes `compiled` the filter and rebuilds the view in slices; a later call supersedes this one,
  // which then ends at its next yield without touching the view. The flags of the view being shown
  // stay as they are until the new view replaces it; an unexpected error falls back to that view.
  // While a reprocess runs, the filter waits for its end.
  setFilter(compiled) {
    if (this._rp) {
      this._rp.filter = compiled ?? null;
      return this._rp.done;
    }
    return this._setFilter(compiled);
  }

  async _setFilter(compiled) {
    this.filter = compiled ?? null;
    this.generation++;
    this._rb = null;
    if (!this.filter) {
      this._turnEnded();
      if (this._view) this._spare = this._view;
      this._view = null;
      this._shownFilter = null;
      this._emit('view');
      return;
    }
    const rb = this._beginRebuild();
    try {
      // The first slice runs at once; the new view comes no earlier than after the caller's turn.
      let ready = this._rebuildSlice(rb, true);
      for (let waited = false; !(ready && waited); waited = true) {
        if (ready) {
          await null;
        } else {
          this._emit('progress', (rb.b - this.firstEntry) / Math.max(1, this.nextEntry - this.firstEntry));
          this._turnEnded();
          await this._yield();
        }
        if (this._rb !== rb) return;
        ready = this._rebuildSlice(rb, true);
      }
      this._showRebuilt(rb);
    } catch (error) {
      if (this._rb === rb) this._recover(error);
      else console.error(error);
    }
  }

  // A rebuild tests every entry into the flag set the view on screen does not use, places each
  // entry once its context is tested (`b`, the next entry to place), lists in id order the lines of
  // the placed entries (`c`, the next line to list) into a view of its own, and finally catches up
  // with the entries that gained or lost lines after they were placed (`stale`).
  _beginRebuild() {
    const set = 1 - this._shown;
    const ids = this._spare ?? new IdList();
    this._spare = null;
    ids.clear();
    // Room for every line at once: growing step by step would copy and touch fresh memory again.
    ids.reserve(this.size);
    this._rb = { set, filter: this.filter, b: this.firstEntry, c: this.firstId, ids, stale: [], trimmed: false, work: 0,
      tailEnd: -1, tails: [], number: ++this._rebuilds };
    return this._rb;
  }

  // The chunk of entry e, its flags for the rebuild cleared when the rebuild first comes to it (in
  // a slice of its own rather than all at the start: fresh columns are slow to touch).
  _chunkForRebuild(rb, e) {
    const c = this._entries.at(e);
    if (c.rebuild !== rb.number) {
      c.withFilter();
      c.flag[rb.set].fill(UNTESTED);
      c.vis[rb.set].fill(0);
      c.stale.fill(0);
      c.rebuild = rb.number;
    }
    return c;
  }

  // One slice of the rebuild: true when the new view is complete.
  _rebuildSlice(rb, sliced) {
    // Entries that came after a block that completed the view may be context of its last entries.
    if (rb.tailEnd >= 0 && this.nextEntry > rb.tailEnd) rb.tails.push(rb.tailEnd - rb.filter.context, rb.tailEnd);
    rb.tailEnd = -1;
    const clock = sliced ? this._clock(rb) : null;
    if (!this._placeUpTo(rb, this.nextEntry - rb.filter.context, clock)) return false;
    if (!this._listPlaced(rb, clock)) return false;
    // The last entries, whose context reaches the end of the buffer, are placed only in the block
    // that shows the view, so that no batch can come after them.
    this._placeUpTo(rb, this.nextEntry, null);
    this._listPlaced(rb, null);
    this._catchUp(rb);
    rb.tailEnd = this.nextEntry;
    return true;
  }

  _clock(rb) {
    const started = this._turnStarted();
    const step = this._checkEvery * TEST_WORK;
    let next = rb.work + step;
    return {
      over: () => {
        if (rb.work < next) return false;
        next = rb.work + step;
        return this._now() - started > this._sliceMs;
      },
    };
  }

  // Places entries from `b` up to `limit` with a running count of the matches in their window.
  _placeUpTo(rb, limit, clock) {
    const E = this._entries;
    const set = rb.set;
    const C = rb.filter.context;
    const end = this.nextEntry;
    let e = Math.max(rb.b, this.firstEntry);
    rb.b = e;
    if (e >= limit) return true;
    let inWindow = 0;
    for (let x = Math.max(this.firstEntry, e - C); x <= Math.min(end - 1, e + C); x++) if (this._testForRebuild(rb, x)) inWindow++;
    const first = this.firstEntry;
    while (e < limit) {
      // A chunk at a time: the entry's own columns are looked up once per chunk.
      const vis = this._chunkForRebuild(rb, e).vis[set];
      const stop = Math.min(limit, e - (e & SLOT) + CHUNK);
      while (e < stop) {
        vis[e & SLOT] = inWindow > 0 ? 1 : 0;
        rb.work += TEST_WORK;
        const back = e - C;
        if (back >= first && E.at(back).flag[set][back & SLOT] === 1) inWindow--;
        if (e + C + 1 < end && this._testForRebuild(rb, e + C + 1)) inWindow++;
        rb.b = ++e;
        if (clock && clock.over()) return false;
      }
    }
    return true;
  }

  _testForRebuild(rb, e) {
    const c = this._chunkForRebuild(rb, e);
    const k = e & SLOT;
    if (c.flag[rb.set][k] === UNTESTED && c.count[k] > 1) rb.work += TEST_WORK * (c.count[k] - 1);
    return this._flagOf(rb.set, e, c);
  }

  // Lists, in id order, the lines of entries already placed.
  _listPlaced(rb, clock) {
    const L = this._lines;
    const E = this._entries;
    const set = rb.set;
    const end = this.nextId;
    const newest = this.nextEntry;
    const placed = rb.b;
    const ids = rb.ids;
    let id = Math.max(rb.c, this.firstId);
    while (id < end) {
      const entry = L.at(id).entry;
      const stop = Math.min(end, id - (id & SLOT) + CHUNK);
      // The entries of neighbouring lines mostly share a chunk.
      let ec = null;
      let base = 0;
      for (; id < stop; id++) {
        const e = unwrap(entry[id & SLOT], newest);
        if (e >= placed) {
          rb.c = id;
          return true;
        }
        if (ec === null || e - base >= CHUNK || e < base) {
          ec = E.at(e).vis[set];
          base = e - (e & SLOT);
        }
        if (ec[e & SLOT] === 1) ids.push(id);
        rb.work++;
        if (clock && clock.over()) {
          rb.c = id + 1;
          return false;
        }
      }
      rb.c = id;
    }
    rb.c = id;
    return true;
  }

  // An entry gained or lost lines while a rebuild runs: tested again when the rebuild reaches it,
  // or at its end when it or an entry in its context was placed already.
  _noteForRebuild(grown, trimmed) {
    const rb = this._rb;
    if (grown >= this.firstEntry) this._staleForRebuild(rb, grown);
    if (!trimmed) return;
    rb.trimmed = true;
    for (const e of trimmed) if (e >= this.firstEntry) this._staleForRebuild(rb, e);
  }

  _staleForRebuild(rb, e) {
    const c = this._chunkForRebuild(rb, e);
    const k = e & SLOT;
    if (e >= rb.b + rb.filter.context) {
      c.flag[rb.set][k] = UNTESTED;
    } else if (c.stale[k] === 0) {
      c.stale[k] = 1;
      rb.stale.push(e);
    }
  }

  _catchUp(rb) {
    if (rb.stale.length === 0 && !rb.trimmed && rb.tails.length === 0) return;
    const C = rb.filter.context;
    const flips = this._flips;
    flips.length = 0;
    rb.stale.sort((a, b) => a - b);
    for (const e of rb.stale) if (e >= this.firstEntry) this._retest(rb.set, e, flips);
    // Entries near the front may have had matches in their context that a trim took away.
    const extra = rb.trimmed && C > 0 ? [this.firstEntry, this.firstEntry + C, ...rb.tails] : rb.tails;
    this._placeAgain(rb.set, flips, extra, C);
    this._mergeIntoView(rb.ids, this._added, this._removed);
    for (const e of rb.stale) if (e >= this.firstEntry) this._entries.at(e).stale[e & SLOT] = 0;
    rb.stale.length = 0;
    rb.trimmed = false;
    rb.tails = [];
  }

  _showRebuilt(rb) {
    this._edits.all = true;
    this._spare = this._view;
    this._view = rb.ids;
    this._shown = rb.set;
    this._shownFilter = rb.filter;
    this._rb = null;
    this._turnEnded();
    this._emit('view');
  }

  // After an unexpected error: logged, then back to the filter whose view was shown, with that
  // view built afresh from the buffer; when even that fails, no filter. The store stays usable.
  _recover(error) {
    console.error(error);
    this._turnEnded();
    this.generation++;
    this._rb = null;
    this.filter = this._shownFilter ?? null;
    try {
      if (this.filter) {
        const rb = this._beginRebuild();
        this._rebuildSlice(rb, false);
        this._showRebuilt(rb);
        return;
      }
      this._view = null;
    } catch (again) {
      console.error(again);
      this._rb = null;
      this.filter = null;
      this._shownFilter = null;
      this._view = null;
    }
    this._emit('view');
  }

  // ---------------------------------------------------------------- reprocessing and clearing

  // Rebuilds every line and entry from the raw texts after `group` or `json` changed, in slices:
  // the lines are appended again in runs of one source, then the batches that came meanwhile, then
  // the filter is set again. A second call waits for the first; the promise never rejects.
  reprocess() {
    if (this._rp) return this._rp.done.then(() => this.reprocess());
    let finish;
    const rp = { token: ++this._rpToken, filter: this.filter, old: null, cursor: 0, queue: [], done: new Promise((r) => { finish = r; }) };
    try {
      rp.old = this._detach();
      rp.cursor = rp.old.firstId;
      this.filter = null;
      this.generation++;
      this._rb = null;
      this._view = null;
      this._shownFilter = null;
      this._rp = rp;
      this.version++;
      this._emit('view');
    } catch (error) {
      this._recover(error);
      return Promise.resolve();
    }
    this._runReprocess(rp).then(finish);
    return rp.done;
  }

  // Hands the columns over to a reprocess and starts with empty ones.
  _detach() {
    const old = { lines: this._lines, entries: this._entries, firstId: this.firstId, nextId: this.nextId, nextEntry: this.nextEntry };
    this._lines = new ChunkList(() => new LineChunk());
    this._entries = new ChunkList(() => new EntryChunk());
    this.maxLines = this._maxLines;
    this._empty();
    return old;
  }

  // The first slice waits for the task after the caller's (the Group button's click paints the
  // emptied view first); when the last slice has used most of its task, what the new view sets
  // off waits for the next one as well.
  async _runReprocess(rp) {
    try {
      let rested = false;
      for (let first = true; ; first = false) {
        if (!first && this._reprocessSlice(rp)) {
          if (rested || !this._turnSpent()) break;
          rested = true;
        }
        const old = rp.old;
        this._emit('progress', (rp.cursor - old.firstId) / Math.max(1, old.nextId - old.firstId));
        this._turnEnded();
        await this._yield();
        if (rp.token !== this._rpToken) return;
      }
    } catch (error) {
      console.error(error);
    }
    if (rp.token !== this._rpToken) return;
    this._rp = null;
    // The lines are old ones; none of them is a new error.
    this.lastNewErrors = 0;
    await this._setFilter(rp.filter);
  }

  _reprocessSlice(rp) {
    const started = this._turnStarted();
    while (rp.cursor < rp.old.nextId) {
      this._appendRun(rp);
      if (this._now() - started > this._sliceMs) return false;
    }
    while (rp.queue.length > 0) {
      const b = rp.queue.shift();
      this._appendBatch(b.s, b.texts, b.marks);
      if (this._now() - started > this._sliceMs) return false;
    }
    return true;
  }

  // Appends again the next run of old lines of one source, within one old chunk.
  _appendRun(rp) {
    const old = rp.old;
    const from = rp.cursor;
    const lc = old.lines.at(from);
    const end = Math.min(old.nextId, from - (from & SLOT) + CHUNK, from + this._checkEvery);
    const first = unwrap(lc.entry[from & SLOT], old.nextEntry);
    const s = old.entries.at(first).source[first & SLOT];
    const texts = [];
    let marks = null;
    let id = from;
    for (; id < end; id++) {
      const k = id & SLOT;
      const e = unwrap(lc.entry[k], old.nextEntry);
      const ec = old.entries.at(e);
      if (ec.source[e & SLOT] !== s) break;
      texts.push(lc.raw?.[k] ?? lc.text[k]);
      if (ec.marker[e & SLOT] === 1) (marks ??= new Array(texts.length - 1).fill(0)).push(1);
      else if (marks) marks.push(0);
    }
    rp.cursor = id;
    // A chunk whose lines are all in again serves the new columns.
    if ((id & SLOT) === 0 || id === old.nextId) this._lines.adopt(lc);
    this._appendBatch(s, texts, marks);
  }

  clear() {
    const rp = this._rp;
    if (rp) {
      this._rp = null;
      this._rpToken++;
    }
    this._empty();
    if (!this.filter) this._view = null;
    else if (this._view) this._view.clear();
    else this._view = new IdList();
    const rb = this._rb;
    if (rb) {
      rb.b = this.firstEntry;
      rb.c = this.firstId;
      rb.ids.clear();
      rb.stale.length = 0;
      rb.trimmed = false;
      rb.tailEnd = -1;
      rb.tails = [];
    }
    this.version++;
    // A reprocess that was cleared away gives its filter back at once.
    if (rp) this._setFilter(rp.filter);
  }
}
