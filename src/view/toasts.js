// Toasts: short notices at the window's edge that go by themselves, and the text an error
// shows in one.
import { h, $ } from './dom.js';

// The message of a rejection, whatever was thrown.
export function errorText(err) {
  return err && typeof err === 'object' && 'message' in err ? String(err.message) : String(err);
}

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
