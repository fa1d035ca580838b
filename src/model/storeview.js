// The log store's filtered view kept up to date batch by batch: the filter test of an entry, the
// placing of entries with their context, the merge of the lines that come and go, and the journal
// of older lines that changed. Methods the LogStore takes on (logstore.js). No DOM.

import { SLOT, UNTESTED, unwrap } from './storecolumns.js';

// What a filter that reads no text is handed: the lines' texts are cut from their batch only for
// a filter that tests them.
const NO_TEXTS = Object.freeze([]);

// The most older lines the view's change journal holds before it says only "everything changed".
const EDITS_CAP = 65536;

function sortIfNeeded(list) {
  const { ids, start, end } = list;
  for (let i = start + 1; i < end; i++) {
    if (ids[i] < ids[i - 1]) {
      ids.subarray(start, end).sort();
      return;
    }
  }
}

// The lines of one entry as a filter reads them: where a line lies in its batch's text, a plain
// pattern tests it there; its own string is cut only for a test that needs one.
export class EntryLines {
  constructor() {
    this.length = 0;
    this._chunks = [];
    this._slots = [];
    this._texts = [];
    this._pieces = [];
  }

  // The `n` lines of an entry from line `id` on, in `lines` (the store's line chunks).
  read(lines, id, n) {
    let lc = lines.at(id);
    for (let i = 0; ;) {
      const k = id & SLOT;
      const own = lc.ownText(k);
      this._chunks[i] = lc;
      this._slots[i] = k;
      this._texts[i] = own;
      this._pieces[i] = own === undefined ? lc.pieces[lc.piece[k]] : null;
      if (++i === n) break;
      id += lc.next[k];
      lc = lines.at(id);
    }
    this.length = n;
  }

  // Lets the entry's texts go.
  clear() {
    for (let i = 0; i < this.length; i++) {
      this._chunks[i] = null;
      this._texts[i] = undefined;
      this._pieces[i] = null;
    }
    this.length = 0;
  }

  piece(i) {
    return this._pieces[i];
  }

  pieceKey(i) {
    const lc = this._chunks[i];
    return lc.pieceKey(lc.piece[this._slots[i]]);
  }

  start(i) {
    return this._chunks[i].start[this._slots[i]];
  }

  end(i) {
    return this._chunks[i].end[this._slots[i]];
  }

  text(i) {
    return (this._texts[i] ??= this._pieces[i].substring(this.start(i), this.end(i)));
  }
}

export class StoreView {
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
    if (f.readsTexts === false) return f.match(NO_TEXTS, c.level[k], ts) === true;
    // One reader serves every test; the filter does not keep it.
    const lines = this._entryLines;
    lines.read(this._lines, unwrap(c.head[k], this.nextId), n);
    const hit = f.matchLines(lines, c.level[k], ts) === true;
    lines.clear();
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
}
