// The buffer of one tab: lines with ids, entries grouped per source, levels, lazily parsed entry
// times, the line limit, and the filtered view with its context. Lines and entries live in typed
// columns (storecolumns.js); the texts are kept as the joined texts of the batches they came in,
// each line's cut out when something reads it. Runs on the page's one script thread;
// the only interleaving is at the yields of a running filter rebuild or reprocess. No DOM.

import { riskyPatternReason } from './patternguard.js';
import { continuesByDefaultIn, mayContinueByDefaultIn, prefixLengthIn } from './lineheads.js';
import { DEFAULT_CONT_RE, formatJson, levelOfStripped, levelOfStrippedIn } from './presets.js';
import { LineCursor, toBatch } from './storebatch.js';
import { CHUNK, SLOT, UNTESTED, ChunkList, EntryChunk, IdList, LineChunk, unwrap } from './storecolumns.js';
import { StoreRebuild } from './storerebuild.js';
import { StoreReprocess } from './storereprocess.js';
import { StoreTimes } from './storetimes.js';
import { StoreTrimming } from './storetrim.js';
import { EntryLines, StoreView } from './storeview.js';

export const MAX_ENTRY_LINES = 2000;
export const DEFAULT_MAX_LINES = 1000000;
// The ceiling on the buffered text, so that very long lines cannot exhaust memory before the line
// limit is reached. Counted in characters: one byte each in the engine's 8-bit strings, which log
// text mostly is.
export const DEFAULT_MAX_TEXT_BYTES = 2 ** 30;

const MAX_LEN_CAP = 5000;
const LEVEL_COUNT = 6;
const ERROR_LEVEL = 5;
// A rebuild or a reprocess gives the thread back once its slice has run this long, and looks at
// the clock after about this many entries tested or lines appended. The page's layout and paint
// (about 30 ms of a full window here) may follow a slice in the same stretch of the thread.
const SLICE_MS = 12;
const CHECK_EVERY = 1024;
// The largest batch the store's trimming leaves room for in its recycled chunks.
const BATCH_ROOM = 22000;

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
    this._rebuilds = 0;
    // When the store's work in the running task began: a rebuild started inside another one's
    // slice (a filter set from its progress report, or the filter set again at the end of a
    // reprocess) shares that slice's time instead of adding a slice of its own to the task.
    this._turnStart = null;
    // The running reprocess: { token, filter, old, cursor, queue, done } (storereprocess.js).
    this._reprocessing = null;
    this._reprocessToken = 0;
    // Reused buffers: an entry's lines for the filter, the ids that come and go in one update.
    this._entryLines = new EntryLines();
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
    this._newErrors = 0;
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
    return this._rb !== null || this._reprocessing !== null;
  }

  // ---------------------------------------------------------------- reading

  _lineChunk(id) {
    return Number.isInteger(id) && id >= this.firstId && id < this.nextId ? this._lines.at(id) : undefined;
  }

  _entryChunk(e) {
    return Number.isInteger(e) && e >= this.firstEntry && e < this.nextEntry ? this._entries.at(e) : undefined;
  }

  // A record built on demand: `t` the display text, `s` the source, `e` the entry, `r` the raw
  // text where it differs from `t`, `m` 1 on a separator. Readers of many lines use the
  // single-field accessors below.
  line(id) {
    const c = this._lineChunk(id);
    if (!c) return undefined;
    const k = id & SLOT;
    const e = unwrap(c.entry[k], this.nextEntry);
    const ec = this._entries.at(e);
    const shown = c.shownText(k);
    const rec = { t: shown ?? c.rawText(k), s: ec.source[e & SLOT], e };
    if (shown !== undefined) rec.r = c.rawText(k);
    if (ec.marker[e & SLOT] === 1) rec.m = 1;
    return rec;
  }

  // `lines` its line ids, `lv` its level, `s` its source, `m` 1 for a separator, `match` its flag
  // in the view on screen, `ts` its time (undefined while not parsed), `dead` once its lines are gone.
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
    return c ? c.text(id & SLOT) : undefined;
  }

  // The raw text: what the source sent, before any JSON rendering.
  rawText(id) {
    const c = this._lineChunk(id);
    return c ? c.rawText(id & SLOT) : undefined;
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

  // Adds one batch of source s; returns what changed: { added, newErrors }, the lines added and
  // the ERROR entries the batch started (which a trim in the same batch cannot hide). While a
  // reprocess runs, batches wait in order behind the lines it appends again.
  // `lines` is an array of texts or a joined batch (storebatch.js).
  append(s, lines, marks) {
    const batch = toBatch(lines);
    if (batch === null) return { added: 0, newErrors: 0 };
    if (this._reprocessing) {
      this._reprocessing.queue.push({ s, batch, marks: Array.isArray(marks) ? marks.slice() : null });
      return { added: batch.count, newErrors: 0 };
    }
    return this._appendBatch(s, batch, marks);
  }

  _appendBatch(s, batch, marks) {
    const firstNew = this.nextId;
    const firstNewEntry = this.nextEntry;
    this._newErrors = 0;
    try {
      const grown = this._addLines(s, batch, marks);
      const front = this.firstEntry;
      const trimmed = this._trim();
      if (this._rb) this._noteForRebuild(grown, trimmed);
      else if (this.filter) this._updateView(grown, trimmed, front, firstNew, firstNewEntry);
    } catch (error) {
      this._recover(error);
    }
    return { added: this.nextId - firstNew, newErrors: this._newErrors };
  }

  // Stores the lines and groups them; returns the entry that was open before and gained lines,
  // or −1. A line is read where it lies in the batch's text (its prefix, whether it continues an
  // entry, its level), without being cut out; the chunks keep the text and where each line lies
  // in it. A line kept apart or rendered is read as its own string.
  _addLines(s, batch, marks) {
    const L = this._lines;
    const E = this._entries;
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
    // The batch text's place among the pieces of chunk `lc`, −1 before the batch reaches it.
    let piece = -1;
    const cursor = new LineCursor(batch);
    const text = batch.text;
    try {
      for (let i = 0; i < batch.count; i++) {
        const id = this.nextId;
        const slot = id & SLOT;
        if (slot === 0 || lc === undefined) {
          lc = L.ensure(id);
          piece = -1;
        }
        if (piece < 0) piece = this._pieceIn(lc, batch.text);
        const own = cursor.advance();
        const t = this._keepText(lc, slot, piece, cursor, text, own);
        bytes += (own === null ? cursor.end - cursor.start : own.length) + (t === own ? 0 : t.length);
        // The display text is [from, to) of `src`.
        const src = t ?? text;
        const from = t === null ? cursor.start : 0;
        const to = t === null ? cursor.end : t.length;
        const separator = withMarks && marks[i] === 1;
        const at = separator ? from : from + prefixLengthIn(src, from, to);
        lc.next[slot] = 0;
        if (oc !== undefined && !separator && this._joins(oc, ok, src, from, at, to, t === null)) {
          L.at(last).next[last & SLOT] = id - last;
          oc.count[ok]++;
          lc.entry[slot] = open;
          if (open === before) grown = open;
        } else {
          open = this.nextEntry;
          oc = E.ensure(open);
          ok = open & SLOT;
          const level = separator ? 0 : t === null ? levelOfStrippedIn(src, at, to) : levelOfStripped(src.slice(at));
          this._startEntry(oc, ok, id, level, s, separator);
          this.nextEntry = open + 1;
          this.levelCounts[level]++;
          if (level === ERROR_LEVEL) this._newErrors++;
          lc.entry[slot] = open;
        }
        last = id;
        this.nextId = id + 1;
        if (to - from > maxLen) maxLen = Math.min(MAX_LEN_CAP, to - from);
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

  // Notes where the cursor's line lies (in `text`; `own`, its string when kept apart, else null)
  // and keeps the strings it needs of its own; returns its display text where that is a string
  // (kept apart or rendered), else null: the display text is then the line's place in `text`.
  _keepText(lc, slot, piece, cursor, text, own) {
    lc.piece[slot] = piece;
    lc.start[slot] = cursor.start;
    // A line kept apart is read from the map, its place in the text (empty as sent) left empty.
    lc.end[slot] = own === null ? cursor.end : cursor.start;
    if (own !== null) (lc.apart ??= new Map()).set(slot, own);
    if (!this.json) return own;
    const raw = own ?? text.substring(cursor.start, cursor.end);
    const t = formatJson(raw);
    if (t === null || t === raw) return own;
    (lc.shown ??= new Array(CHUNK))[slot] = t;
    return t;
  }

  // The place of `text` among the chunk's pieces, added when it is not the last one already (a
  // reprocess appends runs of lines again that lie in one text).
  _pieceIn(lc, text) {
    const n = lc.pieces.length;
    return n > 0 && lc.pieces[n - 1] === text ? n - 1 : lc.pieces.push(text) - 1;
  }

  // Whether a line continues the open entry: its display text is [from, to) of `src`, its prefix
  // ends at `at`; `inText` when `src` is the batch's joined text.
  _joins(c, k, src, from, at, to, inText) {
    if (!this.group || c.marker[k] === 1 || c.count[k] >= MAX_ENTRY_LINES) return false;
    if (from === to) return c.count[k] > 1;
    if (this.contRe === this._builtinCont) {
      if (inText) return continuesByDefaultIn(src, at, to);
      if (!mayContinueByDefaultIn(src, at, to)) return false;
    }
    try {
      return this.contRe.test(src.slice(at, to));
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

  // ---------------------------------------------------------------- clearing

  clear() {
    const rp = this._reprocessing;
    if (rp) {
      this._reprocessing = null;
      this._reprocessToken++;
    }
    this._empty();
    if (!this.filter) this._view = null;
    else if (this._view) this._view.clear();
    else this._view = new IdList();
    const rb = this._rb;
    if (rb) {
      rb.placeFrom = this.firstEntry;
      rb.listFrom = this.firstId;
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

// The methods of the store's other jobs, each in a module of its own, as if written in the class.
for (const job of [StoreTrimming, StoreTimes, StoreView, StoreRebuild, StoreReprocess]) {
  for (const name of Object.getOwnPropertyNames(job.prototype)) {
    if (name !== 'constructor') Object.defineProperty(LogStore.prototype, name, Object.getOwnPropertyDescriptor(job.prototype, name));
  }
}
