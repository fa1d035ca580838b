// The log store's trimming: the oldest lines go in bulk past the line limit or the text ceiling.
// Methods the LogStore takes on (logstore.js); they share its fields. No DOM.

import { SLOT, unwrap } from './storecolumns.js';

export class StoreTrimming {
  // Drops the oldest lines in bulk once the buffer is well past its line limit, or past its text
  // ceiling, leaving 95 % of it; the newest line always stays. Returns the entries that lost
  // lines, ascending (null when nothing was dropped).
  _trim() {
    const cut = Math.min(this.nextId - 1, Math.max(this._lineCut(), this._textCut()));
    if (cut <= this.firstId) return null;
    this.textBytes -= this._textBytesBelow(cut);
    const heads = [];
    const changed = this._dropEntryLines(cut, heads);
    this._settleTimes(changed, heads);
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
    return this._lines.at(id).textLength(id & SLOT);
  }

  _textBytesBelow(cut) {
    let n = 0;
    for (let id = this.firstId; id < cut; id++) n += this._textBytesOf(id);
    return n;
  }

  // Entry ids follow each entry's original first line, so the entries that can have lost lines are
  // those before the first one whose original first line is still buffered. Any of them, not only a
  // prefix, may keep lines: the sources of a tab interleave. An entry left empty is dead, and no
  // longer counts for its level. `heads` takes the first line each changed entry had before.
  _dropEntryLines(cut, heads) {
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
      heads.push(head);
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
}
