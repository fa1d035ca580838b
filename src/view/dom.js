// Common page helpers: element builder, selectors, number format, modal dialogs,
// the context menu, toasts, debounce, ids and JSON highlighting.
//
// Only `h`'s `html` attribute writes markup; it must be fed by an escaping renderer
// (`jsonHtml`, `renderLine`). Any other text goes in as children, i.e. text nodes.

const PROPERTY_ATTRS = new Set(['value', 'checked', 'disabled', 'selected']);
const MENU_MARGIN = 6;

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

// ---------------------------------------------------------------- modal dialogs

const FOCUSABLE_FIRST = 'select, textarea, input:not([type="checkbox"]):not(:disabled)';

// In a multi-line field Enter is a new line and Ctrl+Enter the primary button.
function enterClicksPrimary(e) {
  if (e.key !== 'Enter' || e.shiftKey || e.isComposing) return false;
  const t = e.target;
  if (!(t instanceof Element)) return true;
  if (t.closest('button, [data-noenter]')) return false;
  return !t.closest('textarea') || e.ctrlKey || e.metaKey;
}

function modalFoot(buttons, footLeft, press) {
  const foot = h('div', { class: 'modal-foot' });
  if (footLeft !== null && footLeft !== undefined) foot.append(h('div', { class: 'left' }, footLeft));
  for (const b of buttons) {
    const cls = ['tb', b.primary && 'primary', b.danger && 'danger'].filter(Boolean).join(' ');
    foot.append(h('button', { type: 'button', class: cls, onclick: () => press(b.value) }, b.label));
  }
  return foot;
}

// Keys of the topmost dialog: Escape dismisses it (a menu opened inside it takes the Escape
// first, below), Enter outside multi-line fields and buttons clicks its primary button.
function handleModalKey(e, box, close) {
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    close(null);
    return;
  }
  const primary = $('.modal-foot .primary', box);
  if (primary && enterClicksPrimary(e)) {
    e.preventDefault();
    e.stopPropagation();
    primary.click();
  }
}

// Only a press and a release both on the backdrop dismiss: a text selection that ends outside
// the box does not.
function closeOnBackdrop(back, close) {
  let pressedOnBack = false;
  back.addEventListener('mousedown', (e) => { pressedOnBack = e.target === back; });
  back.addEventListener('mouseup', (e) => {
    if (pressedOnBack && e.target === back) close(null);
    pressedOnBack = false;
  });
}

function buttonPress(onButton, close) {
  return async (value) => {
    if (onButton) {
      let keep;
      try {
        keep = (await onButton(value)) === false;
      } catch (err) {
        toast(errorText(err), 'error');
        keep = true;
      }
      if (keep) return;
    }
    close(value);
  };
}

export function modal({
  title, body, buttons = [{ label: 'Close', value: null }], cls = '', onButton, footLeft, init,
} = {}) {
  return new Promise((resolve) => {
    const root = $('#modal-root');
    const box = h('div', { class: cls ? `modal ${cls}` : 'modal' });
    const back = h('div', { class: 'modal-back' }, box);
    let closed = false;
    const onKey = (e) => {
      if (!closed && root.lastElementChild === back) handleModalKey(e, box, close);
    };
    const close = (value) => {
      if (closed) return;
      closed = true;
      document.removeEventListener('keydown', onKey, true);
      back.remove();
      resolve(value === undefined ? null : value);
    };
    box.append(
      h('div', { class: 'modal-head' }, title),
      h('div', { class: 'modal-body' }, typeof body === 'function' ? body(close) : body),
      modalFoot(buttons || [], footLeft, buttonPress(onButton, close)),
    );
    closeOnBackdrop(back, close);
    document.addEventListener('keydown', onKey, true);
    root.append(back);
    // A button of the dialog underneath may still hold the focus: Enter would press it again
    // instead of reaching this dialog.
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    const first = box.querySelector('[data-autofocus]') ?? box.querySelector(FOCUSABLE_FIRST);
    if (init) init(box, close);
    setTimeout(() => { if (!closed && first) first.focus(); }, 0);
  });
}

// The message of a rejection, whatever was thrown.
export function errorText(err) {
  return err && typeof err === 'object' && 'message' in err ? String(err.message) : String(err);
}

function narrowCls(danger) {
  return danger ? 'narrow danger' : 'narrow';
}

export function alertBox(title, message, danger = false) {
  return modal({
    title,
    body: h('pre', { class: 'msg' }, message),
    buttons: [{ label: 'OK', value: true, primary: true }],
    cls: narrowCls(danger),
  });
}

export async function confirmBox(title, message, { ok = 'OK', danger = false } = {}) {
  const answer = await modal({
    title,
    body: h('pre', { class: 'msg' }, message),
    buttons: [
      { label: 'Cancel', value: false },
      { label: ok, value: true, primary: !danger, danger },
    ],
    cls: narrowCls(danger),
  });
  return answer === true;
}

export function promptBox(title, message, { value = '', password = false, placeholder = '' } = {}) {
  const input = h('input', {
    type: password ? 'password' : 'text', class: 'full', value, placeholder, spellcheck: 'false',
  });
  return modal({
    title,
    body: h('div', { class: 'form' }, message ? h('pre', { class: 'msg full' }, message) : null, input),
    buttons: [
      { label: 'Cancel', value: false },
      { label: 'OK', value: true, primary: true },
    ],
    cls: 'narrow',
  }).then((answer) => (answer === true ? input.value : null));
}

// ---------------------------------------------------------------- context menu

let openMenu = null;
// The button whose menu is open and its tooltip: the tooltip is held back while the menu shows,
// since the engine would draw it over the menu's first item under the pointer.
let menuButton = null;

// Answers whether a menu was open.
export function closeMenu() {
  if (menuButton) {
    menuButton.el.title = menuButton.title;
    menuButton = null;
  }
  if (!openMenu) return false;
  openMenu.remove();
  openMenu = null;
  return true;
}

function menuRow(item) {
  if (item === '-') return h('div', { class: 'msep' });
  const run = () => {
    closeMenu();
    if (item.action) item.action();
  };
  const cls = `mi${item.disabled ? ' dis' : ''}${item.checked ? ' checked' : ''}`;
  return h('div', { class: cls, onclick: item.disabled ? null : run },
    item.checked !== undefined ? h('span', { class: 'ck' }, item.checked ? '✓' : '') : null,
    h('span', { class: 'label' }, item.label),
    item.key ? h('span', { class: 'k' }, item.key) : null);
}

// A menu opened by a button, just under it.
const BUTTON_MENU_GAP_PX = 2;

export function menuBelow(button, items) {
  const r = button.getBoundingClientRect();
  const menu = contextMenu(r.left, r.bottom + BUTTON_MENU_GAP_PX, items);
  menuButton = { el: button, title: button.title };
  button.removeAttribute('title');
  return menu;
}

export function contextMenu(x, y, items) {
  closeMenu();
  const menu = h('div', { class: 'menu' }, (items || []).filter(Boolean).map(menuRow));
  $('#menu-root').append(menu);
  const { width, height } = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - width - MENU_MARGIN))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - height - MENU_MARGIN))}px`;
  openMenu = menu;
  return menu;
}

// Under node (unit tests) there is no document; the pure helpers stay importable.
if (typeof document !== 'undefined') {
  document.addEventListener('mousedown', (e) => {
    if (openMenu && !openMenu.contains(e.target)) closeMenu();
  }, true);
  // One Escape closes one thing: an open menu takes it before any other handler sees it (this
  // listener is the document's first), a dialog under the menu and the page's own Escape included.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !closeMenu()) return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);
  window.addEventListener('blur', () => closeMenu());
}

// ---------------------------------------------------------------- toasts

export function toast(msg, kind = '', ms = 3500) {
  const el = h('div', { class: kind ? `toast ${kind}` : 'toast' }, String(msg));
  $('#toast-root').append(el);
  setTimeout(() => el.remove(), ms);
  return el;
}

// An error stays longer than a notice: it is read, not glanced at.
const ERROR_TOAST_MS = 6000;

export function errorToast(msg, ms = ERROR_TOAST_MS) {
  return toast(msg, 'error', ms);
}

// ---------------------------------------------------------------- small pure helpers

export function debounce(fn, ms) {
  let timer = null;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      fn(...args);
    }, ms);
  };
}

const JSON_TOKEN_RE = /("(?:\\.|[^"\\])*")(\s*:)?|\b(?:true|false|null)\b|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;

function escapeAngles(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function jsonToken(token, quoted, colon) {
  if (quoted) return colon ? `<span class="k">${quoted}</span>${colon}` : `<span class="s">${quoted}</span>`;
  const cls = token === 'true' || token === 'false' || token === 'null' ? 'b' : 'n';
  return `<span class="${cls}">${token}</span>`;
}

export function jsonHtml(obj) {
  const text = JSON.stringify(obj, null, 2);
  if (text === undefined) return '';
  return escapeAngles(text).replace(JSON_TOKEN_RE, jsonToken);
}
