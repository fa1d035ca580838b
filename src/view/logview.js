// The log view: the rows of one LogStore on screen with their gutter, and the selection, dragging,
// keys, wheel and overview ruler over them. Nothing at module level touches the DOM, so node tests
// load this module as the page does.

import { SOURCE_COLORS } from '../model/presets.js';
import { renderLine, colToIndex, wrapRows, wrapIndexAt } from './linerender.js';
import {
  MAX_SCROLL_PX, validFontSize, largestTop, fitBack, offsetForTop, topAfterScroll, wheelStep,
  wordRangeAt, orderedTextSel, textSelOnLine,
} from './viewgeometry.js';
import { drawOverviewRuler } from './overviewruler.js';

// A row's horizontal padding: 8 px on the left, 10 on the right.
export const ROW_PAD = 18;
export const LV_CLASS = Object.freeze(['', 'lv-t', 'lv-d', 'lv-i', 'lv-w', 'lv-e']);

const RULER_MS = 700;
const DRAG_SCROLL_MS = 50;
const DRAG_START_PX = 4;
const ARROW_SCROLL_CHARS = 8;
const DRAG_SCROLL_CHARS = 4;
const TEXT_LEFT_PAD = 8;
const NO_BOOKMARKS = new Set();
const RULER_TIP = 'Overview: errors, warnings, search hits, bookmarks';
const MSG_NO_MATCH = 'No lines match the current filter.';
const MSG_WAITING = 'Waiting for log data…';

// Puts the elements of `order` into that order in `parent`, moving only the ones not `kept`:
// the kept ones are already in the right order among themselves. Each other element goes right
// after the element before it, unless it already stands there.
function moveIntoOrder(parent, order, kept, elementOf) {
  let before = null;
  for (let r = 0; r < order.length; r++) {
    const el = elementOf(order[r]);
    if (!kept.has(order[r])) {
      const at = before ? before.nextSibling : parent.firstChild;
      if (at !== el) parent.insertBefore(el, at);
    }
    before = el;
  }
}

function div(cls) {
  const el = document.createElement('div');
  el.className = cls;
  return el;
}

function span(cls) {
  const el = document.createElement('span');
  el.className = cls;
  return el;
}

function cssVar(el, name, fallback) {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v || fallback;
}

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
    this.sel = null;
    this.textSel = null;
    this.currentMatch = null;
    this.showSource = false;
    this.levelColors = true;
    this.scaled = false;
    this.spacerHeight = 0;
    this._rulerDirty = true;
    this._pool = [];
    this._shown = [];
    this._fullyShown = 0;
    this._cols = 10;
    this._rowWidth = 0;
    this._gutterW = 0;
    // The text column's width, measured when the view is laid out: the paint of a scroll step
    // reads no layout.
    this._textW = 0;
    this._scrollX = 0;
    this._lastScrollTop = 0;
    this._measured = false;
    this._frame = 0;
    this._wheelLines = 0;
    this._drag = null;
    this._disposed = false;
    this._buildDom();
    this._listen();
    this._resizeObserver = new ResizeObserver(() => this.layout());
    this._resizeObserver.observe(root);
    this._rulerTimer = setInterval(() => this._drawRulerIfDue(), RULER_MS);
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

  _listen() {
    this.scroller.addEventListener('scroll', () => this._onScroll(), { passive: true });
    this.root.addEventListener('wheel', (e) => this._onWheel(e), { passive: false });
    this.root.addEventListener('keydown', (e) => this._onKey(e));
    this.body.addEventListener('mousedown', (e) => this._onMouseDown(e));
    this.body.addEventListener('contextmenu', (e) => this._onContextMenu(e));
    this.ruler.addEventListener('mousedown', (e) => this._onRulerPress(e));
  }

  // ------------------------------------------------------------ binding and geometry

  setStore(store) {
    this.store = store;
    this.top = 0;
    this._forgetRows();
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
      pair.g.remove();
      pair.r.remove();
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
    while (this._pool.length < this.visibleRows + 2) this._addPair();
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
    for (const pair of this._pool) {
      pair.r.style.width = '';
      pair.r.style.minWidth = '';
      pair.g.style.height = '';
      pair.width = null;
    }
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

  // The overview ruler is drawn again at its next tick (search hits or bookmarks changed).
  markRulerDirty() {
    this._rulerDirty = true;
  }

  // The change signal for what the rows are drawn with (the rules, the search, the look): every
  // row is drawn again at the next paint.
  invalidate() {
    this._forgetRows();
    this._rulerDirty = true;
    this.render();
  }

  _forgetRows() {
    for (const pair of this._pool) {
      pair.key = null;
      pair.cls = null;
      pair.gcls = null;
      pair.source = -1;
      pair.width = null;
    }
  }

  _addPair() {
    const g = div('lv-g');
    const bm = span('bm-hit');
    const src = span('src');
    const ln = span('ln');
    g.append(bm, src, ln);
    const r = div('lv-r');
    this.gutter.append(g);
    this.textInner.append(r);
    // What each element shows, so that a paint writes only what changed: the line id, the key of
    // the text row's HTML, the classes of both rows, the source stripe and the row width.
    this._pool.push({ g, r, bm, src, ln, id: -1, key: null, shown: true, cls: null, gcls: null, source: -1, width: null });
  }

  _paint() {
    const n = this.length();
    this._showEmpty(n);
    if (this._sizeColumns()) {
      this._sizeSpacer();
      this._goBottomIfFollowing();
    }
    const ctx = this._paintContext(n);
    this._placePairs(ctx);
    for (let r = 0; r < this._pool.length; r++) this._paintPair(this._pool[r], r, ctx);
    if (this.wrap) this._measureRows();
  }

  // Gives each row of the screen the pair that already shows its line, so that scrolling by k
  // rows renders k rows instead of all of them. The pool is put in screen order, and so are the
  // elements: only the pairs that change lines move, the others keep their place.
  _placePairs(ctx) {
    const pool = this._pool;
    const rows = pool.length;
    const byId = new Map();
    for (const pair of pool) if (pair.id >= 0) byId.set(pair.id, pair);
    const order = new Array(rows);
    const kept = new Set();
    for (let r = 0; r < rows; r++) {
      const i = this.top + r;
      const id = i < ctx.n && r <= this.visibleRows ? ctx.store.viewId(i) : undefined;
      const pair = id === undefined ? undefined : byId.get(id);
      if (pair && !kept.has(pair)) {
        order[r] = pair;
        kept.add(pair);
      }
    }
    if (kept.size === 0 && pool.every((pair) => pair.id < 0)) return;
    let next = 0;
    for (let r = 0; r < rows; r++) {
      if (order[r]) continue;
      while (kept.has(pool[next])) next++;
      order[r] = pool[next++];
    }
    moveIntoOrder(this.textInner, order, kept, (pair) => pair.r);
    moveIntoOrder(this.gutter, order, kept, (pair) => pair.g);
    this._pool = order;
  }

  _showEmpty(n) {
    this.empty.hidden = n > 0;
    if (n > 0) return;
    this.empty.textContent = this.store && this.store.size > 0 ? MSG_NO_MATCH : MSG_WAITING;
  }

  _paintContext(n) {
    const sel = this.sel;
    if (this._textW < 0) this._textW = this.text.clientWidth;
    return {
      n,
      store: this.store,
      rules: this.opts.getRules ? this.opts.getRules() : null,
      search: this.opts.getSearch ? this.opts.getSearch() : null,
      bookmarks: this._bookmarks(),
      textSel: orderedTextSel(this.textSel),
      selLo: sel ? Math.min(sel.anchor, sel.focus) : Infinity,
      selHi: sel ? Math.max(sel.anchor, sel.focus) : -Infinity,
      rowMinWidth: this.wrap ? 0 : this._textW + this._scrollX,
    };
  }

  _hidePair(pair) {
    pair.id = -1;
    if (!pair.shown) return;
    pair.shown = false;
    pair.g.style.display = 'none';
    pair.r.style.display = 'none';
  }

  _paintPair(pair, r, ctx) {
    const store = ctx.store;
    const i = this.top + r;
    const id = i < ctx.n && r <= this.visibleRows ? store.viewId(i) : -1;
    const text = id >= 0 ? store.text(id) : undefined;
    if (text === undefined) {
      this._hidePair(pair);
      return;
    }
    const e = store.entryOf(id);
    const row = {
      id,
      e,
      text,
      source: store.sourceOf(id) | 0,
      marker: store.isMarker(id),
      level: store.entryLevel(e),
      starts: store.entryStart(e) === id,
      selected: !ctx.textSel && id >= ctx.selLo && id <= ctx.selHi,
      gap: !!ctx.store.view && i > 0 && ctx.store.viewId(i - 1) !== id - 1,
      cur: this.currentMatch && this.currentMatch.id === id ? this.currentMatch : null,
      range: textSelOnLine(ctx.textSel, id),
    };
    if (!pair.shown) {
      pair.shown = true;
      pair.g.style.display = '';
      pair.r.style.display = '';
    }
    pair.id = id;
    this._paintGutterRow(pair, row, ctx);
    this._paintTextRow(pair, row, ctx);
  }

  _paintGutterRow(pair, row, ctx) {
    const gcls = `lv-g${row.selected ? ' sel' : ''}${row.gap ? ' gap' : ''}`;
    if (gcls !== pair.gcls) {
      pair.gcls = gcls;
      pair.g.className = gcls;
    }
    const marked = ctx.bookmarks.has(row.id);
    if (marked !== (pair.bm.firstChild !== null)) {
      if (marked) pair.bm.append(span('bm'));
      else pair.bm.replaceChildren();
    }
    if (this.showSource) {
      const s = row.source;
      const label = this.opts.sourceLabel ? this.opts.sourceLabel(s) : null;
      const title = label == null ? '' : String(label);
      if (pair.source !== s || pair.src.title !== title) {
        pair.source = s;
        pair.src.style.display = '';
        pair.src.style.background = SOURCE_COLORS[s % SOURCE_COLORS.length];
        pair.src.title = title;
      }
    } else if (pair.source !== -2) {
      pair.source = -2;
      pair.src.style.display = 'none';
    }
    const number = String(row.id + 1);
    if (pair.ln.textContent !== number) pair.ln.textContent = number;
  }

  _rowClass(row, ctx) {
    let cls = 'lv-r';
    if (this.levelColors && row.level > 0 && (row.starts || row.level >= 4)) cls += ` ${LV_CLASS[row.level]}`;
    if (!row.starts) cls += ' cont';
    if (row.marker) cls += ' mark';
    // The flags belong to the view on screen, also while a rebuild for a new filter runs.
    if (ctx.store.view && ctx.store.entryMatch(row.e) === false) cls += ' ctxl';
    if (row.selected) cls += ' sel';
    if (row.gap) cls += ' gap';
    if (row.cur) cls += ' cur';
    return cls;
  }

  _paintTextRow(pair, row, ctx) {
    const el = pair.r;
    const cls = this._rowClass(row, ctx);
    if (cls !== pair.cls) {
      pair.cls = cls;
      el.className = cls;
    }
    const cur = row.cur ? { start: row.cur.start, end: row.cur.end } : null;
    // New rules or a new search reach the rows through invalidate(), which forgets every key.
    const key = [ctx.store.version, row.id, cur ? `${cur.start}-${cur.end}` : '', row.range ? `${row.range.start}-${row.range.end}` : ''].join('|');
    if (key !== pair.key) {
      pair.key = key;
      const out = renderLine(row.text, ctx.rules, ctx.search, cur, row.range);
      el.innerHTML = out.html;
      el.style.cssText = out.style;
      pair.width = null;
    }
    const width = this.wrap ? this._rowWidth : ctx.rowMinWidth;
    if (width !== pair.width) {
      pair.width = width;
      if (this.wrap) el.style.width = `${width}px`;
      else el.style.minWidth = `${width}px`;
    }
  }

  // With wrapping: read every shown row's height first, then write, so the page lays out once.
  _measureRows() {
    const bodyH = this.body.clientHeight;
    const pairs = this._pool.filter((p) => p.id >= 0);
    const heights = pairs.map((p) => p.r.offsetHeight);
    const shown = [];
    let full = 0;
    let y = 0;
    pairs.forEach((pair, k) => {
      if (y >= bodyH) {
        this._hidePair(pair);
        return;
      }
      pair.g.style.height = `${heights[k]}px`;
      shown.push({ id: pair.id, index: this.top + k, y, h: heights[k] });
      if (y + heights[k] <= bodyH) full++;
      y += heights[k];
    });
    this._shown = shown;
    this._fullyShown = full;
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

  _lineText(id) {
    return this.store.text(id) ?? '';
  }

  // The position {id, col} under the pointer. For a press only inside the rows (else null);
  // while dragging the pointer may be anywhere and the position is clamped to the view.
  _positionAt(e, dragging) {
    const n = this.length();
    if (n === 0) return null;
    const body = this.body.getBoundingClientRect();
    const x = e.clientX - this.text.getBoundingClientRect().left;
    return this.wrap ? this._wrapPositionAt(e.clientY - body.top, x, body.height, dragging)
      : this._flatPositionAt(e.clientY - body.top, x, body.height, dragging);
  }

  _flatPositionAt(y, x, bodyH, dragging) {
    const n = this.length();
    let index = this.top + Math.floor(y / this.lineH);
    if (!dragging && (y < 0 || y >= bodyH || index >= n)) return null;
    index = Math.min(n - 1, Math.max(0, index));
    const id = this.store.viewId(index);
    const text = this._lineText(id);
    if (y < 0) return { id, col: 0 };
    if (y >= bodyH && index === n - 1) return { id, col: text.length };
    return { id, col: colToIndex(text, Math.max(0, (x + this._scrollX - TEXT_LEFT_PAD) / this.charW)) };
  }

  _wrapPositionAt(y, x, bodyH, dragging) {
    const shown = this._shown;
    if (!shown.length) return null;
    const row = shown.find((s) => y < s.y + s.h);
    if (!dragging && (y < 0 || y >= bodyH || !row)) return null;
    if (y < shown[0].y) return { id: shown[0].id, col: 0 };
    if (!row) {
      const last = shown[shown.length - 1];
      return { id: last.id, col: this._lineText(last.id).length };
    }
    const text = this._lineText(row.id);
    const visualRow = Math.floor((y - row.y) / this.lineH);
    return { id: row.id, col: wrapIndexAt(text, this._cols, visualRow, Math.max(0, x - TEXT_LEFT_PAD) / this.charW) };
  }

  // ------------------------------------------------------------ mouse

  _onMouseDown(e) {
    if (e.button !== 0) return;
    // Native selection would cling to the reused rows; the view selects by itself.
    e.preventDefault();
    this.root.focus({ preventScroll: true });
    const pos = this._positionAt(e, false);
    if (!pos) return;
    if (this.gutter.contains(e.target)) this._pressGutter(e, pos);
    else if (e.detail >= 3) this._selectChars({ id: pos.id, col: 0 }, { id: pos.id, col: this._lineText(pos.id).length });
    else if (e.detail === 2) this._selectWord(pos);
    else if (e.shiftKey) this._extendChars(pos);
    else {
      this.select(pos.id, false);
      this._armDrag(e, pos);
    }
  }

  _pressGutter(e, pos) {
    if (e.target instanceof Element && e.target.closest('.bm-hit')) this.opts.onBookmarkPress?.(pos.id);
    else this.select(pos.id, e.shiftKey);
  }

  _selectChars(a, b) {
    this._setTextSel(a, b);
    this._notifySelect();
  }

  _selectWord(pos) {
    const [start, end] = wordRangeAt(this._lineText(pos.id), pos.col);
    this._selectChars({ id: pos.id, col: start }, { id: pos.id, col: end });
  }

  _extendChars(pos) {
    let from = pos;
    if (this.textSel) from = this.textSel.a;
    else if (this.sel) from = { id: this.sel.anchor, col: 0 };
    this._selectChars(from, pos);
  }

  _armDrag(e, pos) {
    const drag = { from: pos, x: e.clientX, y: e.clientY, last: e, active: false, timer: 0 };
    const onMove = (ev) => {
      // A release outside the window may never reach us; the held-button bits tell.
      if (!(ev.buttons & 1)) {
        this._endDrag();
        return;
      }
      drag.last = ev;
      if (!drag.active) {
        if (Math.abs(ev.clientX - drag.x) + Math.abs(ev.clientY - drag.y) < DRAG_START_PX) return;
        drag.active = true;
        this._setFollowState(false);
        drag.timer = setInterval(() => this._dragScroll(), DRAG_SCROLL_MS);
      }
      this._dragSelect();
    };
    const onUp = () => this._endDrag();
    drag.stop = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      clearInterval(drag.timer);
    };
    this._endDrag();
    this._drag = drag;
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  }

  _endDrag() {
    const drag = this._drag;
    if (!drag) return;
    this._drag = null;
    drag.stop();
    if (drag.active) this._notifySelect();
  }

  _dragSelect() {
    const pos = this._positionAt(this._drag.last, true);
    if (pos) this._setTextSel(this._drag.from, pos);
  }

  _dragScroll() {
    const drag = this._drag;
    if (!drag || this._disposed) return;
    const body = this.body.getBoundingClientRect();
    const text = this.text.getBoundingClientRect();
    const { clientX: x, clientY: y } = drag.last;
    if (y < body.top) this.scrollTo(this.top - Math.ceil((body.top - y) / this.lineH));
    else if (y > body.bottom) this.scrollTo(this.top + Math.ceil((y - body.bottom) / this.lineH));
    if (x > text.right) this._scrollXBy(DRAG_SCROLL_CHARS * this.charW);
    else if (x < text.left && this._scrollX > 0) this._scrollXBy(-DRAG_SCROLL_CHARS * this.charW);
    this._dragSelect();
  }

  _onContextMenu(e) {
    e.preventDefault();
    const pos = this._positionAt(e, false);
    if (!pos) return;
    if (!this.isSelected(pos.id)) this.select(pos.id, false);
    if (this.opts.onContext) this.opts.onContext(e, pos.id, this.getSelectedText() || '');
  }

  // ------------------------------------------------------------ keys and wheel

  _onKey(e) {
    if (e.altKey || e.metaKey || !this.store) return;
    const n = this.length();
    if (n === 0) return;
    if (!e.ctrlKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
      e.preventDefault();
      this._scrollXBy((e.key === 'ArrowLeft' ? -1 : 1) * ARROW_SCROLL_CHARS * this.charW);
      return;
    }
    const target = this._keyTarget(e, n);
    if (target === null) return;
    e.preventDefault();
    const index = Math.min(n - 1, Math.max(0, target));
    this.select(this.store.viewId(index), e.shiftKey);
    if (e.ctrlKey && e.key === 'End') this.setFollow(true);
    else this.scrollToIndex(index, 'nearest');
  }

  _keyTarget(e, n) {
    const current = this.sel ? this.store.indexOfId(this.sel.focus) : this.top;
    const page = this.wrap ? Math.max(2, this._fullyShown) : this.visibleRows;
    if (e.ctrlKey) {
      if (e.key === 'Home') return 0;
      if (e.key === 'End') return n - 1;
      return null;
    }
    switch (e.key) {
      case 'ArrowDown': return current + 1;
      case 'ArrowUp': return current - 1;
      case 'PageDown': return current + page - 1;
      case 'PageUp': return current - (page - 1);
      default: return null;
    }
  }

  _onWheel(e) {
    if (e.ctrlKey) return; // the page zooms the font
    e.preventDefault();
    const unit = e.deltaMode === 0 ? 1 : this.lineH;
    if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      this._scrollXBy((e.deltaX || e.deltaY) * unit);
      return;
    }
    const { step, carry } = wheelStep(this._wheelLines, e.deltaMode === 0 ? e.deltaY / this.lineH : e.deltaY);
    this._wheelLines = carry;
    if (step) this.scrollTo(this.top + step);
  }

  // ------------------------------------------------------------ ruler

  _onRulerPress(e) {
    if (e.button !== 0) return;
    e.preventDefault();
    const n = this.length();
    const rect = this.ruler.getBoundingClientRect();
    if (n === 0 || rect.height <= 0) return;
    const fraction = Math.min(1, Math.max(0, (e.clientY - rect.top) / rect.height));
    this.scrollToIndex(Math.min(n - 1, Math.floor(fraction * n)), 'center');
  }

  _drawRulerIfDue() {
    if (!this._rulerDirty || !this.store || this._disposed || this.ruler.clientHeight === 0) return;
    this._rulerDirty = false;
    this._drawRuler();
  }

  _drawRuler() {
    drawOverviewRuler(this.ruler, {
      store: this.store,
      n: this.length(),
      hits: this.opts.getHits ? this.opts.getHits() : [],
      bookmarks: this._bookmarks(),
      top: this.top,
      onScreen: this.wrap ? Math.max(1, this._fullyShown) : this.visibleRows,
      colour: (name, fallback) => cssVar(this.root, name, fallback),
    });
  }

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
    this._endDrag();
  }
}
