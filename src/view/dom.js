// Building and finding the page's elements: `h` makes an element with its attributes and
// children, `$` and `$$` find elements by selector.
//
// Only `h`'s `html` attribute writes markup; it must be fed by an escaping renderer
// (`jsonHtml`, `renderLine`). Any other text goes in as children, i.e. text nodes.

const PROPERTY_ATTRS = new Set(['value', 'checked', 'disabled', 'selected']);

function applyAttr(el, name, value) {
  if (value === null || value === undefined || value === false) return;
  if (name === 'class') el.className = value;
  else if (name === 'style' && typeof value === 'object') Object.assign(el.style, value);
  else if (name.startsWith('on') && typeof value === 'function') {
    el.addEventListener(name.slice(2).toLowerCase(), value);
  } else if (name === 'html') el.innerHTML = value;
  else if (name in el && typeof value !== 'string') el[name] = value;
  else if (PROPERTY_ATTRS.has(name)) el[name] = value;
  else el.setAttribute(name, value === true ? '' : value);
}

function appendKids(el, kids) {
  for (const kid of kids) {
    if (kid === null || kid === undefined || kid === false) continue;
    if (Array.isArray(kid)) appendKids(el, kid);
    else if (kid instanceof Node) el.append(kid);
    else el.append(document.createTextNode(String(kid)));
  }
}

export function h(tag, attrs, ...kids) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs || {})) if (name !== 'value') applyAttr(el, name, value);
  appendKids(el, kids);
  // Last, so that a choice box built with its options selects the given one.
  if (attrs && 'value' in attrs) applyAttr(el, 'value', attrs.value);
  return el;
}

export function $(selector, root = document) {
  return root.querySelector(selector);
}

export function $$(selector, root = document) {
  return [...root.querySelectorAll(selector)];
}

// Writes `text` into `el` only when it differs: the same text written again still replaces the
// text node, and the page lays out and paints that again.
export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
