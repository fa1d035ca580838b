// Writing the clipboard. Callers show their success toast only when this answers true; a refused
// write is reported here.
import { errorToast } from './toasts.js';

// The old way, for an engine that refuses the asynchronous write; answers whether it copied.
function copyThroughTextArea(text) {
  const before = document.activeElement;
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0';
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  } finally {
    area.remove();
    if (before instanceof HTMLElement) before.focus({ preventScroll: true });
  }
  return copied;
}

export async function copyText(text) {
  let failure;
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (e) {
    failure = e;
  }
  if (copyThroughTextArea(text)) return true;
  const message = failure && failure.message ? failure.message : String(failure ?? 'the write was refused');
  errorToast(`Couldn't copy to the clipboard: ${message}`);
  return false;
}
