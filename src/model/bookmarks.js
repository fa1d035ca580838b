// The lines a user bookmarked in one tab, by line id. A change is told to one listener, so the
// view can draw the gutter and the overview ruler again.
export class Bookmarks {
  constructor() {
    this._ids = new Set();
    // Called after every change.
    this.onChange = null;
  }

  get size() {
    return this._ids.size;
  }

  has(id) {
    return this._ids.has(id);
  }

  toggle(id) {
    if (this._ids.has(id)) this._ids.delete(id);
    else this._ids.add(id);
    this._changed();
  }

  clear() {
    if (this._ids.size === 0) return;
    this._ids.clear();
    this._changed();
  }

  [Symbol.iterator]() {
    return this._ids.values();
  }

  _changed() {
    if (this.onChange) this.onChange();
  }
}
