// The log view: the rows of one LogStore on screen with their gutter, its scrolling, following,
// wrapping and selection. Its paint is in logpaint.js, its input in loginput.js and its overview
// ruler in logruler.js. Nothing at module level touches the DOM, so node tests
// load this module as the page does.

import { wrapRows } from './linerender.js';
import {
  MAX_SCROLL_PX, validFontSize, largestTop, fitBack, offsetForTop, topAfterScroll, orderedTextSel, textSelOnLine,
} from './viewgeometry.js';
import { forgetRows, addPair, paint, div } from './logpaint.js';
import { listen, endDrag } from './loginput.js';
import { RULER_MS, RULER_TIP, cssVar, drawRulerIfDue } from './logruler.js';

// A row's horizontal padding: 8 px on the left, 10 on the right.
export const ROW_PAD = 18;

const NO_BOOKMARKS = new Set();

function measureCharWidth(sizePx, family) {
  const ctx = document.createElement('canvas').getContext('2d');
  if (!ctx) return sizePx * 0.6;
  ctx.font = `${sizePx}px ${family}`;
  const w = ctx.measureText('MMMMMMMMMM').width / 10;
  return w > 0 ? w : sizePx * 0.6;
}

// A virtualised view of one LogStore: only the rows on screen exist, and a spacer gives the
// native scroll bars the size of the whole log. Lives on the page's thread.
// The view keeps no state of the tab's: it reads what it draws through `options` at each paint —
// getRules(), getSearch() (the compiled search), getHits() (ascending ids), getBookmarks() (has,
// iterable) and sourceLabel(slot) — and reports input through onSelect, onFollowChange,
// onContext and onBookmarkPress(id). After new rules or a new search the owner calls
// invalidate(); after a change of bookmarks, bookmarksChanged(); after new hits, markRulerDirty().
export class LogView {
  constructor(root, options = {}) {
    this.root = root;
    this.opts = options || {};
    this.store = null;
    this.lineH = 18;
    this.charW = 7.2;
    this.visibleRows = 1;
    this.top = 0;
    // The id of the line at the top, kept for appends that drop lines before it.
    this._topId = null;
    this.follow = true;
    this.wrap = false;
    // The selected lines, {anchor, focus}: the ids where the selection began and where it ends.
    this.sel = null;
    // A character selection, {a, b}: its two ends as {id, col}, a where it began (in any order).
    this.textSel = null;
    this.currentMatch = null;
    this.showSource = false;
    this.levelColors = true;
    this.scaled = false;
    this.spacerHeight = 0;
    this._rulerDirty = true;
    this._pool = [];
    // With wrapping, the lines on screen as the last paint measured them, {id, index, y, h}: the
    // line, its index in the view, the top and height of its rows in pixels; and how many of them
    // fit entirely.
    this._shown = [];
    this._fullyShown = 0;
    this._cols = 10;
    this._rowWidth = 0;
    this._gutterW = 0;
    // The text column's width, measured when the view is laid out: the paint of a scroll step
    // reads no layout.
    this._textW = 0;
    // The width last given to the block of text rows (logpaint.js).
    this._innerWidth = null;
    this._scrollX = 0;
    this._lastScrollTop = 0;
    this._measured = false;
    this._frame = 0;
    this._wheelLines = 0;
    this._drag = null;
    this._disposed = false;
    this._buildDom();
    listen(this);
    this._resizeObserver = new ResizeObserver(() => this.layout());
    this._resizeObserver.observe(root);
    this._rulerTimer = setInterval(() => drawRulerIfDue(this), RULER_MS);
  }

  _buildDom() {
    const root = this.root;
    root.classList.add('lv');
    root.tabIndex = 0;
    this.spacer = div('lv-spacer');
    this.scroller = div('lv-scroller');
    this.scroller.append(this.spacer);
    this.gutter = div('lv-gutter');
    this.textInner = div('lv-text-inner');
    this.text = div('lv-text');
    this.text.append(this.textInner);
    this.body = div('lv-body');
    this.body.append(this.gutter, this.text);
    this.ruler = document.createElement('canvas');
    this.ruler.className = 'lv-ruler';
    this.ruler.title = RULER_TIP;
    this.empty = div('lv-empty');
    this.empty.hidden = true;
    root.append(this.scroller, this.body, this.ruler, this.empty);
  }

  // ------------------------------------------------------------ binding and geometry

  setStore(store) {
    this.store = store;
    this.top = 0;
    forgetRows(this);
    this.layout();
  }

  length() {
    return this.store ? this.store.viewLength() : 0;
  }

  setFont(sizePx, family) {
    const size = validFontSize(sizePx);
    this.lineH = Math.round(size * 1.5);
    this.root.style.setProperty('--lv-font-size', `${size}px`);
    this.root.style.setProperty('--lv-line-h', `${this.lineH}px`);
    this.charW = measureCharWidth(size, family || cssVar(this.root, '--mono', 'monospace'));
    for (const pair of this._pool) {
      pair.gutterRow.remove();
      pair.textRow.remove();
    }
    this._pool = [];
    this._shown = [];
    this.layout();
  }

  layout() {
    if (this._disposed) return;
    const height = this.root.clientHeight;
    if (!height && this._measured) return;
    if (height) this._measured = true;
    this.visibleRows = Math.max(1, Math.floor(height / this.lineH));
    this._textW = this.text.clientWidth;
    while (this._pool.length < this.visibleRows + 2) addPair(this);
    this._sizeColumns();
    this._sizeSpacer();
    if (this.follow) this._goBottom();
    else this._keepTopLine();
    this.render();
  }

  refresh(viewChanged) {
    if (this._disposed) return;
    this._sizeColumns();
    this._sizeSpacer();
    if (this.follow) this._goBottom();
    else if (viewChanged && this.sel && this.store) this.scrollToId(this.sel.focus, 'center');
    else if (!viewChanged) this._keepTopLine();
    else this._clampTop();
    this._rulerDirty = true;
    this.render();
  }

  // Appends can drop the oldest lines: the line at the top stays there, so the lines on screen
  // do not move under the reader (a top line that went with them leaves the view at its start).
  _keepTopLine() {
    const id = this._topId;
    if (id === null || !this.store || this.length() === 0) {
      this._clampTop();
      return;
    }
    const at = id < this.store.firstId ? 0 : this.store.indexOfId(id);
    this._setTop(Math.min(at, this._maxTop()));
    this._syncScrollBar();
  }

  _maxTop() {
    const n = this.length();
    if (!this.wrap || n === 0) return largestTop(n, this.visibleRows);
    return fitBack(n - 1, this.visibleRows - 1, (i) => this._wrapRowsAt(i));
  }

  _wrapRowsAt(index) {
    return wrapRows(this.store.text(this.store.viewId(index)) ?? '', this._cols);
  }

  _geometry() {
    return {
      lineH: this.lineH,
      scaled: this.scaled,
      maxTop: this._maxTop(),
      room: this.spacerHeight - this.scroller.clientHeight + this.lineH,
    };
  }

  _sizeSpacer() {
    const n = this.length();
    const full = this.wrap ? (this._maxTop() + this.visibleRows - 1) * this.lineH : n * this.lineH;
    this.scaled = full > MAX_SCROLL_PX;
    this.spacerHeight = this.scaled ? MAX_SCROLL_PX : full;
    this.spacer.style.height = `${this.spacerHeight + this.lineH}px`;
    const maxLen = this.store ? this.store.maxLen : 0;
    const width = Math.max(maxLen, 20) * this.charW + 40 + (this._gutterW || 70);
    this.spacer.style.width = this.wrap ? '1px' : `${Math.ceil(width)}px`;
  }

  _gutterWidth() {
    const lastId = this.store ? this.store.lastId : -1;
    const digits = Math.max(4, String(Math.max(0, lastId + 1)).length);
    return Math.ceil(digits * this.charW + (this.showSource ? 30 : 22));
  }

  // Gutter width, and with wrapping the columns per row; answers whether the columns changed.
  _sizeColumns() {
    const gw = this._gutterWidth();
    if (gw !== this._gutterW) {
      this._gutterW = gw;
      this.gutter.style.width = `${gw}px`;
      // The text column beside it changed its width: measured again at the next paint.
      this._textW = -1;
    }
    const width = this.wrap ? this.text.clientWidth : 0;
    // A hidden view keeps the columns it had.
    if (!width) return false;
    const cols = Math.max(10, Math.floor((width - ROW_PAD) / this.charW));
    const changed = cols !== this._cols;
    this._cols = cols;
    this._rowWidth = cols * this.charW + ROW_PAD + 0.5;
    return changed;
  }

  // ------------------------------------------------------------ scrolling and following

  _setTop(t) {
    this._topId = this.store && this.length() ? this.store.viewId(t) ?? null : null;
    if (t === this.top) return;
    this.top = t;
    this._rulerDirty = true;
  }

  _clampTop() {
    this._setTop(Math.min(this.top, this._maxTop()));
    this._syncScrollBar();
  }

  _goBottom() {
    this._setTop(this._maxTop());
    this._syncScrollBar();
  }

  // Moves the scroll bar to `top`. The scroll event this causes finds the offset it already
  // knows and is ignored; when the offset does not change no event comes.
  _syncScrollBar() {
    const g = this._geometry();
    const s = this.scroller;
    s.scrollTop = this.top >= g.maxTop ? s.scrollHeight : offsetForTop(this.top, g);
    this._lastScrollTop = s.scrollTop;
  }

  _onScroll() {
    const s = this.scroller;
    if (s.scrollLeft !== this._scrollX) this._applyScrollX(s.scrollLeft);
    const y = s.scrollTop;
    if (y === this._lastScrollTop) return;
    this._lastScrollTop = y;
    const g = this._geometry();
    this._setTop(topAfterScroll(y, s.scrollHeight - s.clientHeight, g));
    if (!this._drag?.active) this._setFollowState(this.top === g.maxTop);
    this.render();
  }

  _applyScrollX(x) {
    this._scrollX = x;
    this.textInner.style.transform = x ? `translateX(${-x}px)` : '';
    this.render();
  }

  _scrollXBy(px) {
    this.scroller.scrollLeft += px;
    if (this.scroller.scrollLeft !== this._scrollX) this._applyScrollX(this.scroller.scrollLeft);
  }

  scrollTo(t) {
    const maxTop = this._maxTop();
    const top = Math.min(maxTop, Math.max(0, Math.trunc(Number(t)) || 0));
    this._setTop(top);
    this._syncScrollBar();
    if (!this._drag?.active) this._setFollowState(top === maxTop);
    this.render();
  }

  scrollToIndex(i, where = 'nearest') {
    const n = this.length();
    if (n === 0) return;
    const index = Math.min(n - 1, Math.max(0, Math.trunc(Number(i)) || 0));
    this.scrollTo(this.wrap ? this._wrapTopFor(index, where) : this._topFor(index, where));
  }

  _topFor(i, where) {
    const rows = this.visibleRows;
    if (where === 'center') return i - Math.floor(rows / 2);
    if (i < this.top) return i;
    if (i >= this.top + rows - 1) return i - rows + 2;
    return this.top;
  }

  _wrapTopFor(i, where) {
    const rowsOf = (k) => this._wrapRowsAt(k);
    if (where === 'center') return fitBack(i, Math.floor(this.visibleRows / 2), rowsOf);
    if (i < this.top) return i;
    const lastFull = this._lastFullLine(rowsOf);
    return i > lastFull ? fitBack(i, this.visibleRows - 1, rowsOf) : this.top;
  }

  // The last line from `top` on that fits entirely in visibleRows - 1 rows.
  _lastFullLine(rowsOf) {
    const n = this.length();
    let rows = 0;
    let i = this.top;
    for (; i < n; i++) {
      rows += rowsOf(i);
      if (rows > this.visibleRows - 1) break;
    }
    return i - 1;
  }

  scrollToId(id, where) {
    if (!this.store) return;
    this.scrollToIndex(this.store.indexOfId(id), where);
  }

  setFollow(on) {
    this._setFollowState(!!on);
    if (!on) return;
    this._goBottom();
    this.render();
  }

  _setFollowState(on) {
    if (this.follow === on) return;
    this.follow = on;
    if (this.opts.onFollowChange) this.opts.onFollowChange(on);
  }

  setWrap(on) {
    const wrap = !!on;
    if (wrap === this.wrap) return;
    const keepId = !this.follow && this.length() ? this.store.viewId(this.top) : null;
    this.wrap = wrap;
    this.root.classList.toggle('wrap', wrap);
    this.scroller.scrollLeft = 0;
    this._scrollX = 0;
    this.textInner.style.transform = '';
    this._innerWidth = null;
    for (const pair of this._pool) pair.gutterRow.style.height = '';
    this._shown = [];
    this._fullyShown = 0;
    this._sizeColumns();
    this._sizeSpacer();
    if (keepId === null) this._goBottomIfFollowing();
    else {
      this._setTop(Math.min(this.store.indexOfId(keepId), this._maxTop()));
      this._syncScrollBar();
    }
    this.invalidate();
  }

  _goBottomIfFollowing() {
    if (this.follow) this._goBottom();
    else this._clampTop();
  }

  // ------------------------------------------------------------ painting

  render() {
    if (this._frame || this._disposed) return;
    this._frame = requestAnimationFrame(() => {
      this._frame = 0;
      if (!this._disposed) this._paint();
    });
  }

  _paint() {
    paint(this);
  }

  // The overview ruler is drawn again at its next tick (search hits or bookmarks changed).
  markRulerDirty() {
    this._rulerDirty = true;
  }

  // The change signal for what the rows are drawn with (the rules, the search, the look): every
  // row is drawn again at the next paint.
  invalidate() {
    forgetRows(this);
    this._rulerDirty = true;
    this.render();
  }

  // ------------------------------------------------------------ selection

  isSelected(id) {
    const s = this.sel;
    return !!s && id >= Math.min(s.anchor, s.focus) && id <= Math.max(s.anchor, s.focus);
  }

  select(id, extend) {
    if (extend && this.sel) this.sel = { anchor: this.sel.anchor, focus: id };
    else this.sel = { anchor: id, focus: id };
    this.textSel = null;
    this.render();
    this._notifySelect();
  }

  _notifySelect() {
    if (this.opts.onSelect) this.opts.onSelect(this.sel);
  }

  _setTextSel(a, b) {
    this.textSel = { a, b };
    this.sel = { anchor: a.id, focus: b.id };
    this.invalidate();
  }

  // The view's ids from `lo` to `hi`, ascending; lines hidden between them are left out.
  _viewIdsBetween(lo, hi) {
    const ids = [];
    if (!this.store) return ids;
    const n = this.length();
    for (let i = this.store.indexOfId(lo); i < n; i++) {
      const id = this.store.viewId(i);
      if (id > hi) break;
      if (id >= lo) ids.push(id);
    }
    return ids;
  }

  selectedIds() {
    if (!this.sel) return [];
    return this._viewIdsBetween(Math.min(this.sel.anchor, this.sel.focus), Math.max(this.sel.anchor, this.sel.focus));
  }

  getSelectedText() {
    const order = orderedTextSel(this.textSel);
    if (!this.store || !order) return null;
    const parts = [];
    for (const id of this._viewIdsBetween(order.start.id, order.end.id)) {
      const range = textSelOnLine(order, id);
      const text = this.store.text(id) ?? '';
      parts.push(text.slice(range.start, range.end === Infinity ? text.length : range.end));
    }
    return parts.join('\n');
  }

  clearTextSel() {
    if (!this.textSel) return;
    this.textSel = null;
    this.invalidate();
  }

  // The tab's bookmarks changed: the gutter and the ruler show them at the next paint.
  bookmarksChanged() {
    this._rulerDirty = true;
    this.render();
  }

  // ------------------------------------------------------------ pointer positions

  // ------------------------------------------------------------ mouse

  // ------------------------------------------------------------ keys and wheel

  // ------------------------------------------------------------ ruler

  // The tab's bookmarks, read as the rules are: the view keeps no copy.
  _bookmarks() {
    return (this.opts.getBookmarks && this.opts.getBookmarks()) || NO_BOOKMARKS;
  }

  dispose() {
    if (this._disposed) return;
    this._disposed = true;
    clearInterval(this._rulerTimer);
    this._resizeObserver.disconnect();
    if (this._frame) cancelAnimationFrame(this._frame);
    this._frame = 0;
    endDrag(this);
  }
}
