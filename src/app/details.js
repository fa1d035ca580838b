// The details pane: the full text of the selected entry or lines, a JSON line pretty-printed and
// coloured, and the pane's own buttons and resize handle.
import { h, $ } from '../view/dom.js';
import { toast } from '../view/toasts.js';
import { jsonHtml } from '../view/jsonhtml.js';
import { formatNumber } from '../model/numbers.js';
import { app } from './state.js';
import { LV_NAMES, stripPrefix } from '../model/presets.js';
import { jsonLayoutLimit } from '../model/jsonlayout.js';
import { copyText } from '../view/clipboard.js';

const MIN_HEIGHT_PX = 80;
const ROOM_LEFT_PX = 200;

export function detailsOpen() {
  return !$('#details').hidden;
}

function setPane(title, body) {
  $('#details-title').textContent = title;
  $('#details-body').replaceChildren(...body);
}

// A line that is a JSON object after its prefix: the prefix as text, the object coloured, and a
// multi-line message again with its real breaks. Null when the text is no JSON object.
function jsonBody(text) {
  const rest = stripPrefix(text);
  if (!rest.startsWith('{')) return null;
  let value;
  try {
    value = JSON.parse(rest);
  } catch {
    return null;
  }
  const prefix = text.slice(0, text.length - rest.length);
  const limit = jsonLayoutLimit(value);
  if (limit) return [h('div', { class: 'k' }, `JSON ${limit}: shown as received.`), document.createTextNode(text)];
  const body = [];
  if (prefix) body.push(document.createTextNode(`${prefix}\n`));
  body.push(h('span', { html: jsonHtml(value) }));
  const message = value && typeof value === 'object' ? value.message : undefined;
  if (typeof message === 'string' && message.includes('\n')) {
    body.push(document.createTextNode('\n\n'), h('span', { class: 'k' }, 'message:'), document.createTextNode(`\n${message}`));
  }
  return body;
}

function shownIds(tab, focus) {
  const selected = tab.view.selectedIds();
  if (selected.length > 1) return selected;
  const e = tab.store.entryOf(focus);
  return e === undefined ? [focus] : tab.store.entryLineIds(e);
}

function detailsTitle(tab, focus, shown) {
  const spec = tab.specs[tab.store.sourceOf(focus)];
  const label = spec ? `${spec.label ?? ''} · ` : '';
  const lines = shown > 1 ? ` · ${shown} lines` : '';
  const level = tab.store.entryLevel(tab.store.entryOf(focus));
  return `${label}line ${formatNumber(focus + 1)} · ${LV_NAMES[level]}${lines}`;
}

function fill(tab) {
  if (!tab || !tab.view.sel) {
    setPane('Details', [document.createTextNode('Select a line to see the full entry.')]);
    return;
  }
  const focus = tab.view.sel.focus;
  if (!tab.store.line(focus)) return;
  const ids = shownIds(tab, focus);
  const texts = ids.map((id) => tab.store.rawText(id));
  const body = (ids.length === 1 && jsonBody(texts[0])) || [document.createTextNode(texts.join('\n'))];
  setPane(detailsTitle(tab, focus, ids.length), body);
}

export function showDetails(tab = app.active) {
  $('#details').hidden = false;
  $('#tb-details').classList.add('on');
  fill(tab);
}

export function hideDetails() {
  $('#details').hidden = true;
  $('#tb-details').classList.remove('on');
  app.active?.view.layout();
}

export function toggleDetails(tab) {
  if (detailsOpen()) hideDetails();
  else showDetails(tab);
}

function wireResize() {
  const pane = $('#details');
  $('#details-resize').addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startY = e.clientY;
    const startH = parseFloat(getComputedStyle(pane).height);
    const onMove = (ev) => {
      const wanted = startH - (ev.clientY - startY);
      pane.style.height = `${Math.max(MIN_HEIGHT_PX, Math.min(window.innerHeight - ROOM_LEFT_PX, wanted))}px`;
    };
    const onUp = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      app.active?.view.layout();
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  });
}

export function wireDetails() {
  $('#details-close').addEventListener('click', hideDetails);
  $('#details-copy').addEventListener('click', async () => {
    if (await copyText($('#details-body').textContent)) toast('Copied');
  });
  $('#details-wrap').addEventListener('click', (e) => {
    const on = $('#details-body').classList.toggle('wrap');
    e.currentTarget.classList.toggle('on', on);
  });
  wireResize();
}
