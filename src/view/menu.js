// The context menu and the menus opened by buttons: one open at a time, closed by a press
// outside it, by Escape (before anything else takes that key) or when the window loses focus.
import { h, $ } from './dom.js';

const MENU_MARGIN = 6;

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

// Under node (unit tests) there is no document; the module stays importable.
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
