// Modal dialogs: the one every dialog of the page is built on (keys, backdrop, buttons that may
// keep it open), and the message, confirmation and one-line question boxes.
import { h, $ } from './dom.js';
import { toast, errorText } from './toasts.js';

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
