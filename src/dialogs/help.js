// The list of keyboard shortcuts. The keys themselves are handled in keys.js.
import { h } from '../view/dom.js';
import { modal } from '../view/modal.js';

export const SHORTCUTS = Object.freeze([
  [['Ctrl+T'], 'Open a source'],
  [['Ctrl+O'], 'Open local file(s)'],
  [['Ctrl+W'], 'Close tab'],
  [['Ctrl+Tab'], 'Next tab'],
  [['Ctrl+F'], 'Search'],
  [['F3', 'Shift+F3'], 'Next / previous match'],
  [['Ctrl+Shift+F'], 'Add filter'],
  [['Ctrl+E', 'Ctrl+Shift+E'], 'Next / previous error'],
  [['Ctrl+B'], 'Toggle bookmark'],
  [['F2', 'Shift+F2'], 'Next / previous bookmark'],
  [['Ctrl+G'], 'Go to line'],
  [['Enter'], 'Details of selected entry'],
  [['Drag', 'Shift+click'], 'Select text (stays on the same lines while scrolling)'],
  [['Double-click'], 'Select word (triple-click: line)'],
  [['Ctrl+C'], 'Copy selected lines'],
  [['End'], 'Follow (jump to end)'],
  [['Alt+Z'], 'Wrap long lines'],
  [['Ctrl+K'], 'Clear buffer'],
  [['Ctrl+=', 'Ctrl+-'], 'Font size'],
  [['Esc'], 'Close panels'],
]);

const NOTE = 'Right-click a line for copy, bookmark, "show in full log", and filter/highlight-by-selection. '
  + 'Click the gutter dot to bookmark. Click the overview ruler (right edge) to jump.';

function keyCaps(combos) {
  const caps = [];
  combos.forEach((combo, i) => {
    if (i > 0) caps.push(' ');
    caps.push(h('span', { class: 'kbd' }, combo));
  });
  return h('div', { class: 'key' }, caps);
}

export function helpDialog() {
  return modal({
    title: 'Keyboard shortcuts',
    cls: 'narrow',
    body: h('div', { class: 'keys' },
      SHORTCUTS.map(([combos, text]) => [keyCaps(combos), h('div', { class: 'what' }, text)]),
      h('div', { class: 'keys-note' }, NOTE)),
  });
}
