// Picking files in the folders of an SSH host: a folder listing per step, picks kept across
// folders in the order they were made.
import { h } from '../view/dom.js';
import { modal } from '../view/modal.js';
import { icon } from '../view/icons.js';
import { api } from '../app/state.js';
import { check, hostName } from '../view/forms.js';
import { latestOnly } from '../model/queues.js';

const KB = 1024;
const MB = KB * KB;
const GB = MB * KB;

export function fmtSize(n) {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '';
  if (n < KB) return `${n} B`;
  if (n < MB) return `${(n / KB).toFixed(1)} KB`;
  if (n < GB) return `${(n / MB).toFixed(1)} MB`;
  return `${(n / GB).toFixed(2)} GB`;
}

export function joinPath(folder, name) {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

// The folder above: the last component goes (with one trailing "/"); nothing left is "/".
export function parentPath(folder) {
  const trimmed = folder.endsWith('/') ? folder.slice(0, -1) : folder;
  const cut = trimmed.lastIndexOf('/');
  return cut <= 0 ? '/' : trimmed.slice(0, cut);
}

// The rows of a listing: ".." first, then the entries as the back end ordered them.
export function listingRows(listing, showHidden) {
  const entries = Array.isArray(listing?.entries) ? listing.entries.filter((e) => e && typeof e.name === 'string') : [];
  return [
    { name: '..', dir: true, up: true },
    ...entries.filter((e) => showHidden || !e.name.startsWith('.')),
  ];
}

const entryIcon = (e) => icon(e.dir ? 'folder' : e.link ? 'link' : 'file', 'lead');

function modifiedText(mtime) {
  return typeof mtime === 'number' && Number.isFinite(mtime) ? new Date(mtime).toLocaleString() : '';
}

export function sftpBrowser(app, host, start) {
  const path = h('input', { type: 'text', class: 'mono grow', 'data-noenter': '', spellcheck: 'false', value: start ?? '' });
  const go = h('button', { type: 'button', class: 'tb' }, 'Go');
  const hidden = check('Hidden files', false);
  const table = h('div', { class: 'pick-table', style: { minHeight: '300px', maxHeight: '420px' } });
  const count = h('span');
  const picked = [];
  const listing = latestOnly();
  let current = start || '.';
  let last = null;
  let close = () => {};

  const showCount = () => { count.textContent = picked.length ? `${picked.length} selected` : ''; };
  const pick = (full, on) => {
    const at = picked.indexOf(full);
    if (on && at < 0) picked.push(full);
    if (!on && at >= 0) picked.splice(at, 1);
    showCount();
  };

  function entryRow(e) {
    const full = e.up ? parentPath(current) : joinPath(current, e.name);
    const tr = h('tr', { class: picked.includes(full) && !e.dir ? 'on' : '' },
      h('td', null, entryIcon(e), e.up ? '..' : e.name),
      h('td', { style: { width: '110px' } }, e.dir ? '' : fmtSize(e.size)),
      h('td', { style: { width: '160px' } }, e.up ? '' : modifiedText(e.mtime)));
    tr.addEventListener('click', () => {
      if (e.dir) return;
      pick(full, !picked.includes(full));
      tr.classList.toggle('on', picked.includes(full));
    });
    // A double click comes after two clicks that toggled the pick on and off: it picks for sure.
    tr.addEventListener('dblclick', () => {
      if (e.dir || e.link) list(full);
      else {
        pick(full, true);
        close('select');
      }
    });
    return tr;
  }

  function draw() {
    const rows = listingRows(last, hidden.input.checked).map(entryRow);
    table.replaceChildren(h('table', null,
      h('thead', null, h('tr', null, h('th', null, 'Name'), h('th', null, 'Size'), h('th', null, 'Modified'))),
      h('tbody', null, rows)));
  }

  function list(folder) {
    table.replaceChildren(h('div', { class: 'loading' }, 'Loading…'));
    listing(() => api().call('discover:sftp', host, folder), (answer) => {
      last = answer;
      current = typeof answer?.path === 'string' ? answer.path : folder;
      path.value = current;
      app.lastRemoteDir = { ...(app.lastRemoteDir ?? {}), [host]: current };
      draw();
    }, (e) => table.replaceChildren(h('div', { class: 'err-box' }, e.message)));
  }

  path.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') list(path.value.trim() || '.');
  });
  go.addEventListener('click', () => list(path.value.trim() || '.'));
  hidden.input.addEventListener('change', () => list(current));
  list(current);
  return modal({
    title: `Browse ${hostName(app, host)}`,
    cls: 'wide',
    body: (closeModal) => {
      close = closeModal;
      return h('div', { class: 'sftp-browser' }, h('div', { class: 'row' }, path, go, hidden), table);
    },
    footLeft: count,
    buttons: [{ label: 'Cancel', value: null }, { label: 'Select', value: 'select', primary: true }],
  }).then((answer) => (answer === 'select' ? [...picked] : null));
}
