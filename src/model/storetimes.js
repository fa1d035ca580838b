// The log store's entry times, parsed lazily in entry order, and the time span of the buffer.
// Methods the LogStore takes on (logstore.js); they share its fields. No DOM.

import { parseTimestamp } from './presets.js';
import { SLOT, unwrap } from './storecolumns.js';

export class StoreTimes {
  // Parses entry times in entry order up to entry `upTo`, so that an entry without a time of its
  // own takes the latest earlier time of its source.
  _parseTimesTo(upTo) {
    const end = Math.min(upTo, this.nextEntry - 1);
    let e = Math.max(this.tsDone, this.firstEntry);
    if (e > end) return;
    const E = this._entries;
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
        const own = this._ownTime(unwrap(c.head[k], newest));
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

  // The time an entry's first line gives itself, null for none.
  _ownTime(head) {
    return parseTimestamp(this._lines.at(head).rawText(head & SLOT));
  }

  // Settles the times of the entries a trim is taking lines from and has not timed yet, while
  // their first lines are still buffered: `changed` ascending, `heads` their first lines before
  // the trim. Only the times that can still be read are parsed: those of the entries that keep
  // lines, and each source's latest, which the entries after them may borrow. The walk goes
  // from the newest back, so a source's older entries are passed over once its latest is known.
  _settleTimes(changed, heads) {
    let i = changed.length - 1;
    if (i < 0 || changed[i] < this.tsDone) return;
    const E = this._entries;
    const latest = new Map();
    const waiting = new Map();
    for (; i >= 0 && changed[i] >= this.tsDone; i--) {
      const e = changed[i];
      const c = E.at(e);
      const k = e & SLOT;
      if (c.marker[k] === 1) continue;
      const s = c.source[k];
      const keeps = c.count[k] > 0;
      if (!keeps && latest.has(s) && !waiting.has(s)) continue;
      const own = this._ownTime(heads[i]);
      if (own === null) {
        if (keeps) (waiting.get(s) ?? waiting.set(s, []).get(s)).push(e);
        continue;
      }
      if (keeps) c.times()[k] = own;
      if (!latest.has(s)) latest.set(s, own);
      this._lendTime(waiting, s, own);
    }
    for (const s of waiting.keys()) this._lendTime(waiting, s, this._lastTs[s] ?? NaN);
    for (const [s, ts] of latest) this._lastTs[s] = ts;
    this.tsDone = changed[changed.length - 1] + 1;
  }

  // The entries of source s waiting for an earlier time take `ts`.
  _lendTime(waiting, s, ts) {
    for (const e of waiting.get(s) ?? []) this._entries.at(e).times()[e & SLOT] = ts;
    waiting.delete(s);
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
}
