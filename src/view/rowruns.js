// A text row drawn as runs of paint (renderLine's `runs`): a row that shows runs already keeps
// each node whose paint is the same at its place and only rewrites its characters. A scroll step
// then mostly puts text into text nodes the row has, instead of parsing markup and styling new
// elements, which is most of what the engine spends on a fresh row. Touches the DOM only when
// called, so node loads this module as the page does.

import { PAINT_SEARCH, PAINT_CURRENT } from './linerender.js';

// The node of one run, as renderLine's markup of it parses: its characters alone, or in a
// search mark, the current hit's mark or a span with the rule's style.
function runNode(value, text, styles) {
  const node = document.createTextNode(text);
  if (value === 0) return node;
  let el;
  if (value === PAINT_SEARCH || value === PAINT_CURRENT) {
    el = document.createElement('mark');
    if (value === PAINT_CURRENT) el.className = 'cur';
  } else {
    el = document.createElement('span');
    el.setAttribute('style', styles[value] ?? '');
  }
  el.append(node);
  return el;
}

function textOf(node, value) {
  return value === 0 ? node : node.firstChild;
}

// Writes `runs` into `el`, whose children show the paint values `shown` (null: unknown, any
// other content); answers the values its children show now.
export function writeRuns(el, shown, runs, styles) {
  const values = runs.map((r) => r.value);
  if (!shown) {
    el.replaceChildren(...runs.map((r) => runNode(r.value, r.text, styles)));
    return values;
  }
  const kids = el.childNodes;
  for (let k = 0; k < runs.length; k++) {
    const { value, text } = runs[k];
    if (k < shown.length && shown[k] === value) {
      const node = textOf(kids[k], value);
      if (node.data !== text) node.data = text;
    } else if (k < kids.length) {
      el.replaceChild(runNode(value, text, styles), kids[k]);
    } else {
      el.append(runNode(value, text, styles));
    }
  }
  while (kids.length > runs.length) el.lastChild.remove();
  return values;
}
