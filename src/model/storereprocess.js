// The log store's reprocess: every line and entry built again from the raw texts, in slices, after
// the grouping or the JSON rendering changed. Methods the LogStore takes on (logstore.js). No DOM.

import { CHUNK, SLOT, ChunkList, EntryChunk, LineChunk, unwrap } from './storecolumns.js';

export class StoreReprocess {
  // Rebuilds every line and entry from the raw texts after `group` or `json` changed, in slices:
  // the lines are appended again in runs of one source, then the batches that came meanwhile, then
  // the filter is set again. A second call waits for the first; the promise never rejects.
  reprocess() {
    if (this._reprocessing) return this._reprocessing.done.then(() => this.reprocess());
    let finish;
    const rp = { token: ++this._reprocessToken, filter: this.filter, old: null, cursor: 0, queue: [], done: new Promise((r) => { finish = r; }) };
    try {
      rp.old = this._detach();
      rp.cursor = rp.old.firstId;
      this.filter = null;
      this.generation++;
      this._rb = null;
      this._view = null;
      this._shownFilter = null;
      this._reprocessing = rp;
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
        if (rp.token !== this._reprocessToken) return;
      }
    } catch (error) {
      console.error(error);
    }
    if (rp.token !== this._reprocessToken) return;
    this._reprocessing = null;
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
      this._appendBatch(b.s, b.batch, b.marks);
      if (this._now() - started > this._sliceMs) return false;
    }
    return true;
  }

  // Appends again the next run of old lines of one source, within one old chunk, that lie one after
  // the other in one joined text: the new columns keep that text as it is.
  _appendRun(rp) {
    const old = rp.old;
    const from = rp.cursor;
    const lc = old.lines.at(from);
    const end = Math.min(old.nextId, from - (from & SLOT) + CHUNK, from + this._checkEvery);
    const first = unwrap(lc.entry[from & SLOT], old.nextEntry);
    const s = old.entries.at(first).source[first & SLOT];
    const piece = lc.piece[from & SLOT];
    const batch = { text: lc.pieces[piece], from: lc.start[from & SLOT], count: 0, apart: [], apartAt: [] };
    let marks = null;
    let id = from;
    for (let after = batch.from; id < end; id++) {
      const k = id & SLOT;
      const e = unwrap(lc.entry[k], old.nextEntry);
      const ec = old.entries.at(e);
      if (ec.source[e & SLOT] !== s || lc.piece[k] !== piece || lc.start[k] !== after) break;
      after = lc.end[k] + 1;
      const own = lc.apart === null ? undefined : lc.apart.get(k);
      if (own !== undefined) {
        batch.apart.push(own);
        batch.apartAt.push(id - from);
      }
      if (ec.marker[e & SLOT] === 1) (marks ??= new Array(id - from).fill(0)).push(1);
      else if (marks) marks.push(0);
    }
    batch.count = id - from;
    rp.cursor = id;
    // A chunk whose lines are all in again serves the new columns.
    if ((id & SLOT) === 0 || id === old.nextId) this._lines.adopt(lc);
    this._appendBatch(s, batch, marks);
  }
}
