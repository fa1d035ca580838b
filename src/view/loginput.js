// The log view's input: the mouse (line and character selection, dragging with its scroll,
// the gutter's bookmark press, the context menu), the keys and the wheel. Functions of the
// LogView they act on.

import { colToIndex, wrapIndexAt } from './linerender.js';
import { wheelStep, wordRangeAt } from './viewgeometry.js';
import { onRulerPress } from './logruler.js';

const DRAG_SCROLL_MS = 50;
const DRAG_START_PX = 4;
const ARROW_SCROLL_CHARS = 8;
const DRAG_SCROLL_CHARS = 4;
const TEXT_LEFT_PAD = 8;

export function listen(view) {
  view.scroller.addEventListener('scroll', () => view._onScroll(), { passive: true });
  view.root.addEventListener('wheel', (e) => onWheel(view, e), { passive: false });
  view.root.addEventListener('keydown', (e) => onKey(view, e));
  view.body.addEventListener('mousedown', (e) => onMouseDown(view, e));
  view.body.addEventListener('contextmenu', (e) => onContextMenu(view, e));
  view.ruler.addEventListener('mousedown', (e) => onRulerPress(view, e));
}

function lineText(view, id) {
  return view.store.text(id) ?? '';
}

// The position {id, col} under the pointer. For a press only inside the rows (else null);
// while dragging the pointer may be anywhere and the position is clamped to the view.
function positionAt(view, e, dragging) {
  const n = view.length();
  if (n === 0) return null;
  const body = view.body.getBoundingClientRect();
  const x = e.clientX - view.text.getBoundingClientRect().left;
  return view.wrap ? wrapPositionAt(view, e.clientY - body.top, x, body.height, dragging)
    : flatPositionAt(view, e.clientY - body.top, x, body.height, dragging);
}

function flatPositionAt(view, y, x, bodyH, dragging) {
  const n = view.length();
  let index = view.top + Math.floor(y / view.lineH);
  if (!dragging && (y < 0 || y >= bodyH || index >= n)) return null;
  index = Math.min(n - 1, Math.max(0, index));
  const id = view.store.viewId(index);
  const text = lineText(view, id);
  if (y < 0) return { id, col: 0 };
  if (y >= bodyH && index === n - 1) return { id, col: text.length };
  return { id, col: colToIndex(text, Math.max(0, (x + view._scrollX - TEXT_LEFT_PAD) / view.charW)) };
}

function wrapPositionAt(view, y, x, bodyH, dragging) {
  const shown = view._shown;
  if (!shown.length) return null;
  const row = shown.find((s) => y < s.y + s.h);
  if (!dragging && (y < 0 || y >= bodyH || !row)) return null;
  if (y < shown[0].y) return { id: shown[0].id, col: 0 };
  if (!row) {
    const last = shown[shown.length - 1];
    return { id: last.id, col: lineText(view, last.id).length };
  }
  const text = lineText(view, row.id);
  const visualRow = Math.floor((y - row.y) / view.lineH);
  return { id: row.id, col: wrapIndexAt(text, view._cols, visualRow, Math.max(0, x - TEXT_LEFT_PAD) / view.charW) };
}

function onMouseDown(view, e) {
  if (e.button !== 0) return;
  // Native selection would cling to the reused rows; the view selects by itself.
  e.preventDefault();
  view.root.focus({ preventScroll: true });
  const pos = positionAt(view, e, false);
  if (!pos) return;
  if (view.gutter.contains(e.target)) pressGutter(view, e, pos);
  else if (e.detail >= 3) selectChars(view, { id: pos.id, col: 0 }, { id: pos.id, col: lineText(view, pos.id).length });
  else if (e.detail === 2) selectWord(view, pos);
  else if (e.shiftKey) extendChars(view, pos);
  else {
    view.select(pos.id, false);
    armDrag(view, e, pos);
  }
}

function pressGutter(view, e, pos) {
  if (e.target instanceof Element && e.target.closest('.bm-hit')) view.opts.onBookmarkPress?.(pos.id);
  else view.select(pos.id, e.shiftKey);
}

function selectChars(view, a, b) {
  view._setTextSel(a, b);
  view._notifySelect();
}

function selectWord(view, pos) {
  const [start, end] = wordRangeAt(lineText(view, pos.id), pos.col);
  selectChars(view, { id: pos.id, col: start }, { id: pos.id, col: end });
}

function extendChars(view, pos) {
  let from = pos;
  if (view.textSel) from = view.textSel.a;
  else if (view.sel) from = { id: view.sel.anchor, col: 0 };
  selectChars(view, from, pos);
}

function armDrag(view, e, pos) {
  const drag = { from: pos, x: e.clientX, y: e.clientY, last: e, active: false, timer: 0 };
  const onMove = (ev) => {
    // A release outside the window may never reach us; the held-button bits tell.
    if (!(ev.buttons & 1)) {
      endDrag(view);
      return;
    }
    drag.last = ev;
    if (!drag.active) {
      if (Math.abs(ev.clientX - drag.x) + Math.abs(ev.clientY - drag.y) < DRAG_START_PX) return;
      drag.active = true;
      view._setFollowState(false);
      drag.timer = setInterval(() => dragScroll(view), DRAG_SCROLL_MS);
    }
    dragSelect(view);
  };
  const onUp = () => endDrag(view);
  drag.stop = () => {
    window.removeEventListener('mousemove', onMove);
    window.removeEventListener('mouseup', onUp);
    clearInterval(drag.timer);
  };
  endDrag(view);
  view._drag = drag;
  window.addEventListener('mousemove', onMove);
  window.addEventListener('mouseup', onUp);
}

export function endDrag(view) {
  const drag = view._drag;
  if (!drag) return;
  view._drag = null;
  drag.stop();
  if (drag.active) view._notifySelect();
}

function dragSelect(view) {
  const pos = positionAt(view, view._drag.last, true);
  if (pos) view._setTextSel(view._drag.from, pos);
}

function dragScroll(view) {
  const drag = view._drag;
  if (!drag || view._disposed) return;
  const body = view.body.getBoundingClientRect();
  const text = view.text.getBoundingClientRect();
  const { clientX: x, clientY: y } = drag.last;
  if (y < body.top) view.scrollTo(view.top - Math.ceil((body.top - y) / view.lineH));
  else if (y > body.bottom) view.scrollTo(view.top + Math.ceil((y - body.bottom) / view.lineH));
  if (x > text.right) view._scrollXBy(DRAG_SCROLL_CHARS * view.charW);
  else if (x < text.left && view._scrollX > 0) view._scrollXBy(-DRAG_SCROLL_CHARS * view.charW);
  dragSelect(view);
}

function onContextMenu(view, e) {
  e.preventDefault();
  const pos = positionAt(view, e, false);
  if (!pos) return;
  if (!view.isSelected(pos.id)) view.select(pos.id, false);
  if (view.opts.onContext) view.opts.onContext(e, pos.id, view.getSelectedText() || '');
}

function onKey(view, e) {
  if (e.altKey || e.metaKey || !view.store) return;
  const n = view.length();
  if (n === 0) return;
  if (!e.ctrlKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight')) {
    e.preventDefault();
    view._scrollXBy((e.key === 'ArrowLeft' ? -1 : 1) * ARROW_SCROLL_CHARS * view.charW);
    return;
  }
  const target = keyTarget(view, e, n);
  if (target === null) return;
  e.preventDefault();
  const index = Math.min(n - 1, Math.max(0, target));
  view.select(view.store.viewId(index), e.shiftKey);
  if (e.ctrlKey && e.key === 'End') view.setFollow(true);
  else view.scrollToIndex(index, 'nearest');
}

function keyTarget(view, e, n) {
  const current = view.sel ? view.store.indexOfId(view.sel.focus) : view.top;
  const page = view.wrap ? Math.max(2, view._fullyShown) : view.visibleRows;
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

function onWheel(view, e) {
  if (e.ctrlKey) return; // the page zooms the font
  e.preventDefault();
  const unit = e.deltaMode === 0 ? 1 : view.lineH;
  if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
    view._scrollXBy((e.deltaX || e.deltaY) * unit);
    return;
  }
  const { step, carry } = wheelStep(view._wheelLines, e.deltaMode === 0 ? e.deltaY / view.lineH : e.deltaY);
  view._wheelLines = carry;
  if (step) view.scrollTo(view.top + step);
}
