// The log view's paint: the pool of gutter and text rows, placed for the lines on screen and
// written only where what they show changed. Functions of the LogView they draw.

import { SOURCE_COLORS } from '../model/presets.js';
import { renderLine, rowWindow, wrapRows } from './linerender.js';
import { orderedTextSel, textSelOnLine } from './viewgeometry.js';

export const LV_CLASS = Object.freeze(['', 'lv-t', 'lv-d', 'lv-i', 'lv-w', 'lv-e']);

// A text row's left padding (styles.css).
const ROW_LEFT_PAD = 8;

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

export function div(cls) {
  const el = document.createElement('div');
  el.className = cls;
  return el;
}

function span(cls) {
  const el = document.createElement('span');
  el.className = cls;
  return el;
}

export function forgetRows(view) {
  for (const pair of view._pool) {
    pair.key = null;
    pair.cls = null;
    pair.gcls = null;
    pair.source = -1;
  }
}

export function addPair(view) {
  const gutterRow = div('lv-g');
  const bookmarkSlot = span('bm-hit');
  const stripe = span('src');
  const lineNumber = span('ln');
  lineNumber.append(document.createTextNode(''));
  gutterRow.append(bookmarkSlot, stripe, lineNumber);
  const textRow = div('lv-r');
  view.gutter.append(gutterRow);
  view.textInner.append(textRow);
  // One line on screen: its gutter row (bookmark slot, source stripe, line number) and its text
  // row. What each element shows is kept, so that a paint writes only what changed: the line id,
  // the key of the text row's content, the classes of both rows, the source stripe and the text
  // row's rule style.
  view._pool.push({
    gutterRow, textRow, bookmarkSlot, stripe, lineNumber,
    id: -1, key: null, shown: true, cls: null, gcls: null, source: -1, style: '',
  });
}

export function paint(view) {
  const n = view.length();
  showEmpty(view, n);
  if (view._sizeColumns()) {
    view._sizeSpacer();
    view._goBottomIfFollowing();
  }
  const ctx = paintContext(view, n);
  sizeTextInner(view);
  placePairs(view, ctx);
  // With wrapping, a line whose first row would start below the screen's last row stays hidden,
  // rather than being shown, laid out and hidden again by measureRows at every paint.
  let rowsAbove = 0;
  for (let r = 0; r < view._pool.length; r++) {
    const pair = view._pool[r];
    if (view.wrap && rowsAbove > view.visibleRows) {
      hidePair(view, pair);
      continue;
    }
    const text = paintPair(view, pair, r, ctx);
    if (view.wrap && text !== undefined) rowsAbove += wrapRows(text, view._cols);
  }
  if (view.wrap) measureRows(view);
}

// Gives each row of the screen the pair that already shows its line, so that scrolling by k
// rows renders k rows instead of all of them. The pool is put in screen order, and so are the
// elements: only the pairs that change lines move, the others keep their place.
function placePairs(view, ctx) {
  const pool = view._pool;
  const rows = pool.length;
  const byId = new Map();
  for (const pair of pool) if (pair.id >= 0) byId.set(pair.id, pair);
  const order = new Array(rows);
  const kept = new Set();
  for (let r = 0; r < rows; r++) {
    const i = view.top + r;
    const id = i < ctx.n && r <= view.visibleRows ? ctx.store.viewId(i) : undefined;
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
  moveIntoOrder(view.textInner, order, kept, (pair) => pair.textRow);
  moveIntoOrder(view.gutter, order, kept, (pair) => pair.gutterRow);
  view._pool = order;
}

function showEmpty(view, n) {
  if (view.empty.hidden !== n > 0) view.empty.hidden = n > 0;
  if (n > 0) return;
  view.empty.textContent = view.store && view.store.size > 0 ? MSG_NO_MATCH : MSG_WAITING;
}

function paintContext(view, n) {
  const sel = view.sel;
  if (view._textW < 0) view._textW = view.text.clientWidth;
  return {
    n,
    store: view.store,
    rules: view.opts.getRules ? view.opts.getRules() : null,
    search: view.opts.getSearch ? view.opts.getSearch() : null,
    bookmarks: view._bookmarks(),
    textSel: orderedTextSel(view.textSel),
    selLo: sel ? Math.min(sel.anchor, sel.focus) : Infinity,
    selHi: sel ? Math.max(sel.anchor, sel.focus) : -Infinity,
    ...shownColumns(view),
  };
}

// The columns of an unwrapped row that the text column shows, in full or in part.
function shownColumns(view) {
  if (view.wrap) return { firstCol: null, lastCol: null };
  const left = view._scrollX - ROW_LEFT_PAD;
  return { firstCol: Math.floor(left / view.charW), lastCol: Math.floor((left + view._textW) / view.charW) };
}

// Every text row is as wide as the block holding them: the wrapping width, or else the text
// column's width plus the horizontal scroll, so that a row's background reaches the right edge.
// Rows are sized from outside and contain their own layout (styles.css): new content in one row
// lays out that row alone.
function sizeTextInner(view) {
  const width = view.wrap ? view._rowWidth : view._textW + view._scrollX;
  if (width === view._innerWidth) return;
  view._innerWidth = width;
  view.textInner.style.width = `${width}px`;
}

function hidePair(view, pair) {
  pair.id = -1;
  if (!pair.shown) return;
  pair.shown = false;
  pair.gutterRow.style.display = 'none';
  pair.textRow.style.display = 'none';
}

// Draws screen row r's line into `pair`; answers the line's text, or undefined for no line.
function paintPair(view, pair, r, ctx) {
  const store = ctx.store;
  const i = view.top + r;
  const id = i < ctx.n && r <= view.visibleRows ? store.viewId(i) : -1;
  const text = id >= 0 ? store.text(id) : undefined;
  if (text === undefined) {
    hidePair(view, pair);
    return undefined;
  }
  const entry = store.entryOf(id);
  // What one row shows of line `id`: its entry and level, its source slot, and where it stands
  // (the entry's first line, the selection, a gap of hidden lines before it, the current match,
  // the part of a character selection on it).
  const row = {
    id,
    entry,
    text,
    source: store.sourceOf(id) | 0,
    marker: store.isMarker(id),
    level: store.entryLevel(entry),
    starts: store.entryStart(entry) === id,
    selected: !ctx.textSel && id >= ctx.selLo && id <= ctx.selHi,
    gap: !!ctx.store.view && i > 0 && ctx.store.viewId(i - 1) !== id - 1,
    cur: view.currentMatch && view.currentMatch.id === id ? view.currentMatch : null,
    range: textSelOnLine(ctx.textSel, id),
  };
  if (!pair.shown) {
    pair.shown = true;
    pair.gutterRow.style.display = '';
    pair.textRow.style.display = '';
  }
  pair.id = id;
  paintGutterRow(view, pair, row, ctx);
  paintTextRow(view, pair, row, ctx);
  return text;
}

function paintGutterRow(view, pair, row, ctx) {
  const gcls = `lv-g${row.selected ? ' sel' : ''}${row.gap ? ' gap' : ''}`;
  if (gcls !== pair.gcls) {
    pair.gcls = gcls;
    pair.gutterRow.className = gcls;
  }
  const marked = ctx.bookmarks.has(row.id);
  if (marked !== (pair.bookmarkSlot.firstChild !== null)) {
    if (marked) pair.bookmarkSlot.append(span('bm'));
    else pair.bookmarkSlot.replaceChildren();
  }
  if (view.showSource) {
    const s = row.source;
    const label = view.opts.sourceLabel ? view.opts.sourceLabel(s) : null;
    const title = label == null ? '' : String(label);
    if (pair.source !== s || pair.stripe.title !== title) {
      pair.source = s;
      pair.stripe.style.display = '';
      pair.stripe.style.background = SOURCE_COLORS[s % SOURCE_COLORS.length];
      pair.stripe.title = title;
    }
  } else if (pair.source !== -2) {
    pair.source = -2;
    pair.stripe.style.display = 'none';
  }
  const number = String(row.id + 1);
  const numberText = pair.lineNumber.firstChild;
  if (numberText.data !== number) numberText.data = number;
}

// The classes of one text row: its level's colour (when `levelColors`), a continuation, a
// marker, a context line of the filter, the selection, a gap and the current match.
export function rowClass(row, ctx, levelColors) {
  let cls = 'lv-r';
  if (levelColors && row.level > 0 && (row.starts || row.level >= 4)) cls += ` ${LV_CLASS[row.level]}`;
  if (!row.starts) cls += ' cont';
  if (row.marker) cls += ' mark';
  // The flags belong to the view on screen, also while a rebuild for a new filter runs.
  if (ctx.store.view && ctx.store.entryMatch(row.entry) === false) cls += ' ctxl';
  if (row.selected) cls += ' sel';
  if (row.gap) cls += ' gap';
  if (row.cur) cls += ' cur';
  return cls;
}

function paintTextRow(view, pair, row, ctx) {
  const el = pair.textRow;
  const cls = rowClass(row, ctx, view.levelColors);
  if (cls !== pair.cls) {
    pair.cls = cls;
    el.className = cls;
  }
  const cur = row.cur ? { start: row.cur.start, end: row.cur.end } : null;
  const win = ctx.firstCol === null ? null : rowWindow(row.text, ctx.firstCol, ctx.lastCol);
  // New rules or a new search reach the rows through invalidate(), which forgets every key.
  const key = [ctx.store.version, row.id, cur ? `${cur.start}-${cur.end}` : '', row.range ? `${row.range.start}-${row.range.end}` : '',
    win ? `${win.from}-${win.to}` : ''].join('|');
  if (key === pair.key) return;
  pair.key = key;
  const out = renderLine(row.text, ctx.rules, ctx.search, cur, row.range, win);
  writeRowContent(el, out);
  // A window's first character goes where it stands in the whole row.
  const style = win ? `${out.style}text-indent:${win.from * view.charW}px;` : out.style;
  if (style !== pair.style) {
    pair.style = style;
    el.style.cssText = style;
  }
}

// A plain row's text goes into its one text node; anything else is parsed from its HTML.
function writeRowContent(el, out) {
  if (out.text === null) {
    el.innerHTML = out.html;
    return;
  }
  const node = el.firstChild;
  if (node && node.nodeType === Node.TEXT_NODE && !node.nextSibling) node.data = out.text;
  else el.textContent = out.text;
}

// With wrapping: read every shown row's height first, then write, so the page lays out once.
function measureRows(view) {
  const bodyH = view.body.clientHeight;
  const pairs = view._pool.filter((p) => p.id >= 0);
  const heights = pairs.map((p) => p.textRow.offsetHeight);
  const shown = [];
  let full = 0;
  let y = 0;
  pairs.forEach((pair, k) => {
    if (y >= bodyH) {
      hidePair(view, pair);
      return;
    }
    pair.gutterRow.style.height = `${heights[k]}px`;
    shown.push({ id: pair.id, index: view.top + k, y, h: heights[k] });
    if (y + heights[k] <= bodyH) full++;
    y += heights[k];
  });
  view._shown = shown;
  view._fullyShown = full;
}
