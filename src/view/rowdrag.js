// Reordering table rows by dragging them, as the rules editor and the advanced filter do.

// Moves the item at `from` to `to`; answers whether anything moved.
export function moveItem(list, from, to) {
  const inside = (i) => Number.isInteger(i) && i >= 0 && i < list.length;
  if (from === to || !inside(from) || !inside(to)) return false;
  const [item] = list.splice(from, 1);
  list.splice(to, 0, item);
  return true;
}

// One per table: rows attached to it can be dropped on each other. A press inside a field
// starts no row drag, so text in the row's inputs can still be selected with the mouse.
export function rowDragger(onMove) {
  let from = null;
  return function attach(tr, index) {
    tr.draggable = true;
    tr.addEventListener('mousedown', (e) => {
      tr.draggable = !(e.target instanceof Element && e.target.closest('input, select, textarea'));
    });
    tr.addEventListener('dragstart', (e) => {
      from = index;
      tr.classList.add('dragging');
      if (e.dataTransfer) {
        e.dataTransfer.effectAllowed = 'move';
        e.dataTransfer.setData('text/plain', String(index));
      }
    });
    tr.addEventListener('dragend', () => {
      tr.classList.remove('dragging');
      from = null;
    });
    tr.addEventListener('dragover', (e) => {
      if (from === null) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'move';
    });
    tr.addEventListener('drop', (e) => {
      if (from === null) return;
      e.preventDefault();
      const start = from;
      from = null;
      onMove(start, index);
    });
  };
}
