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
        const own = parseTimestamp(lc.rawText(j));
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
}
