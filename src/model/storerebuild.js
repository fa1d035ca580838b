// The log store's filter rebuild in slices, beside the view on screen, and its recovery from an
// unexpected error. Methods the LogStore takes on (logstore.js). No DOM.

import { CHUNK, SLOT, UNTESTED, IdList, unwrap } from './storecolumns.js';

// Work counted towards the next look at the clock: testing a line against the filter costs about
// as much as this many of the cheap steps (placing an entry, listing a line).
const TEST_WORK = 16;

export class StoreRebuild {
  // Makes `compiled` the filter and rebuilds the view in slices; a later call supersedes this one,
  // which then ends at its next yield without touching the view. The flags of the view being shown
  // stay as they are until the new view replaces it; an unexpected error falls back to that view.
  // While a reprocess runs, the filter waits for its end.
  setFilter(compiled) {
    if (this._reprocessing) {
      this._reprocessing.filter = compiled ?? null;
      return this._reprocessing.done;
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
          this._emit('progress', (rb.placeFrom - this.firstEntry) / Math.max(1, this.nextEntry - this.firstEntry));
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
  // entry once its context is tested (`placeFrom`, the next entry to place), lists in id order
  // the lines of the placed entries (`listFrom`, the next line to list) into a view of its own,
  // and finally catches up with the entries that gained or lost lines after they were placed
  // (`stale`).
  _beginRebuild() {
    const set = 1 - this._shown;
    const ids = this._spare ?? new IdList();
    this._spare = null;
    ids.clear();
    // Room for every line at once: growing step by step would copy and touch fresh memory again.
    ids.reserve(this.size);
    this._rb = { set, filter: this.filter, placeFrom: this.firstEntry, listFrom: this.firstId, ids, stale: [], trimmed: false, work: 0,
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
    let e = Math.max(rb.placeFrom, this.firstEntry);
    rb.placeFrom = e;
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
        rb.placeFrom = ++e;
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
    const placed = rb.placeFrom;
    const ids = rb.ids;
    let id = Math.max(rb.listFrom, this.firstId);
    while (id < end) {
      const entry = L.at(id).entry;
      const stop = Math.min(end, id - (id & SLOT) + CHUNK);
      // The entries of neighbouring lines mostly share a chunk.
      let ec = null;
      let base = 0;
      for (; id < stop; id++) {
        const e = unwrap(entry[id & SLOT], newest);
        if (e >= placed) {
          rb.listFrom = id;
          return true;
        }
        if (ec === null || e - base >= CHUNK || e < base) {
          ec = E.at(e).vis[set];
          base = e - (e & SLOT);
        }
        if (ec[e & SLOT] === 1) ids.push(id);
        rb.work++;
        if (clock && clock.over()) {
          rb.listFrom = id + 1;
          return false;
        }
      }
      rb.listFrom = id;
    }
    rb.listFrom = id;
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
    if (e >= rb.placeFrom + rb.filter.context) {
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
}
