// The log store's storage: per-line and per-entry fields in typed-array columns, cut into chunks of
// 4096 ids, and a growable list of line ids for a filtered view. Nothing is an object per line.
// Chunks leave at the front when the buffer trims and come back, cleared, for the ids at its end,
// so a buffer held at its limit allocates nothing more.
//
// Ids are whole numbers that only grow and may pass 2^32; a column keeps the low 32 bits (`id | 0`)
// and `unwrap` gets the id back from any id known to lie less than 2^31 above it.
// No DOM.

export const CHUNK_BITS = 12;
export const CHUNK = 1 << CHUNK_BITS;
export const SLOT = CHUNK - 1;

// An entry's filter flag before the entry was tested.
export const UNTESTED = -1;

export function unwrap(stored, newest) {
  return newest + ((stored - newest) | 0);
}

// A line's raw text is cut from one of the chunk's pieces (the joined texts of the batches its
// lines came in) only when something reads it, so a buffered line is no string of its own. Lines
// kept apart from their batch's text (those with a character above U+00FF, which would make the
// whole joined text two bytes a character) are strings in a map by slot, which the first one
// brings (they are few); display texts that differ from the raw one (JSON rendered) are strings in
// an array that comes with the first one.
// Chunks of lines ever made or reused, so that each has a number of its own.
let lineChunkSerial = 0;
const PIECE_KEYS = 1 << 16;

export class LineChunk {
  constructor() {
    this.serial = ++lineChunkSerial;
    this.pieces = [];
    // Which piece the line lies in, and where: [start, end).
    this.piece = new Uint16Array(CHUNK);
    this.start = new Int32Array(CHUNK);
    this.end = new Int32Array(CHUNK);
    this.apart = null;
    this.shown = null;
    this.entry = new Int32Array(CHUNK);
    // How far on the entry's next line is; 0 on its last line.
    this.next = new Int32Array(CHUNK);
  }

  // What the source sent for slot k.
  rawText(k) {
    const start = this.start[k];
    const end = this.end[k];
    const own = end === start ? this._apartText(k) : undefined;
    return own ?? this.pieces[this.piece[k]].substring(start, end);
  }

  // A line kept apart has an empty place in its batch's text: only there is the map looked at.
  _apartText(k) {
    return this.apart === null ? undefined : this.apart.get(k);
  }

  // The display text of slot k.
  text(k) {
    return this.ownText(k) ?? this.pieces[this.piece[k]].substring(this.start[k], this.end[k]);
  }

  // The display text of slot k where it is a string of its own (rendered, or kept apart), else
  // undefined: it is then [start, end) of its piece.
  ownText(k) {
    const shown = this.shown === null ? undefined : this.shown[k];
    return shown ?? (this.end[k] === this.start[k] ? this._apartText(k) : undefined);
  }

  // The display text where it differs from the raw one, else undefined.
  shownText(k) {
    return this.shown === null ? undefined : this.shown[k];
  }

  // The characters slot k holds: its raw text and a display text that differs from it.
  textLength(k) {
    const own = this.end[k] === this.start[k] ? this._apartText(k) : undefined;
    const shown = this.shown === null ? undefined : this.shown[k];
    return (own === undefined ? this.end[k] - this.start[k] : own.length) + (shown === undefined ? 0 : shown.length);
  }

  // A number for piece p of this chunk that no other text is ever given.
  pieceKey(p) {
    return this.serial * PIECE_KEYS + p;
  }

  recycle() {
    this.serial = ++lineChunkSerial;
    this.pieces = [];
    this.apart = null;
    this.shown = null;
  }
}

// Fresh memory is slow to touch, so the columns only a filter or a time needs come with the first
// filter or the first parsed time.
export class EntryChunk {
  constructor() {
    // The original first line (which the entry's id follows), the first line still in the buffer,
    // and how many lines it has there: 0 once it is dead.
    this.first = new Int32Array(CHUNK);
    this.head = new Int32Array(CHUNK);
    this.count = new Uint16Array(CHUNK);
    this.level = new Uint8Array(CHUNK);
    this.marker = new Uint8Array(CHUNK);
    this.source = new Int32Array(CHUNK);
    // Epoch milliseconds, NaN for none; meaningful below the store's `tsDone`.
    this.ts = null;
    // Two sets of filter flags (-1 not tested, 0, 1) and visibilities: one for the view on screen,
    // one for the rebuild that will replace it; `stale` is set while a rebuild must test the entry
    // again before its view is shown.
    this.flag = null;
    this.vis = null;
    this.stale = null;
    // The number of the last rebuild that cleared this chunk's flags for itself.
    this.rebuild = 0;
  }

  withFilter() {
    if (this.flag === null) {
      this.flag = [new Int8Array(CHUNK).fill(UNTESTED), new Int8Array(CHUNK).fill(UNTESTED)];
      this.vis = [new Uint8Array(CHUNK), new Uint8Array(CHUNK)];
      this.stale = new Uint8Array(CHUNK);
    }
    return this;
  }

  times() {
    if (this.ts === null) this.ts = new Float64Array(CHUNK).fill(NaN);
    return this.ts;
  }

  recycle() {}
}

// Chunks for the ids from `base` on; ids below the first chunk or past the last have none.
export class ChunkList {
  constructor(make) {
    this._make = make;
    this.chunks = [];
    this.base = 0;
    this._pool = [];
    this.poolLimit = 0;
  }

  reset(start) {
    for (const c of this.chunks) this._release(c);
    this.chunks = [];
    this.base = start - (start & SLOT);
  }

  at(id) {
    return this.chunks[(id - this.base) >>> CHUNK_BITS];
  }

  // The chunk for `id`, made (or taken from the pool) when `id` is the first past the last one.
  ensure(id) {
    const k = (id - this.base) >>> CHUNK_BITS;
    while (this.chunks.length <= k) this.chunks.push(this._pool.pop() ?? this._make());
    return this.chunks[k];
  }

  // Lets the chunks wholly below `id` go.
  dropBelow(id) {
    let k = 0;
    while (k < this.chunks.length && this.base + (k + 1) * CHUNK <= id) k++;
    if (k === 0) return;
    for (const c of this.chunks.splice(0, k)) this._release(c);
    this.base += k * CHUNK;
  }

  // Takes a chunk another list no longer needs (a reprocess hands its old chunks on this way).
  adopt(chunk) {
    chunk.recycle();
    this._pool.push(chunk);
  }

  _release(chunk) {
    if (this._pool.length >= this.poolLimit) return;
    chunk.recycle();
    this._pool.push(chunk);
  }
}

// An ascending list of line ids (stored as their low 32 bits) with room at its end and a moving
// start, so that dropping its front moves nothing.
export class IdList {
  constructor(capacity = 1024) {
    this.ids = new Int32Array(capacity);
    this.start = 0;
    this.end = 0;
  }

  get length() {
    return this.end - this.start;
  }

  at(i) {
    return this.ids[this.start + i];
  }

  last() {
    return this.ids[this.end - 1];
  }

  clear() {
    this.start = 0;
    this.end = 0;
  }

  push(v) {
    if (this.end === this.ids.length) this.reserve(1);
    this.ids[this.end++] = v;
  }

  dropFront(k) {
    this.start += k;
    if (this.start >= this.end) this.clear();
  }

  // Keeps the first `n` ids.
  truncate(n) {
    this.end = this.start + n;
  }

  // Room for `n` more ids at the end: the front's free space first, else a larger array.
  reserve(n) {
    const len = this.length;
    if (this.end + n <= this.ids.length) return;
    if (len + n <= this.ids.length - (this.ids.length >>> 2)) {
      this.ids.copyWithin(0, this.start, this.end);
    } else {
      const grown = new Int32Array(Math.max(len + n, Math.ceil(this.ids.length * 1.5), 1024));
      grown.set(this.ids.subarray(this.start, this.end));
      this.ids = grown;
    }
    this.start = 0;
    this.end = len;
  }
}
