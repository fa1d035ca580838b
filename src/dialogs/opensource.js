// The open-source dialog: one panel per kind of source, the common "Open as" section, and the
// local file, remote file and command panels (Docker and pods are in pickers.js).
import { h, $$ } from '../view/dom.js';
import { modal } from '../view/modal.js';
import { toast } from '../view/toasts.js';
import { icon } from '../view/icons.js';
import { api, ui as uiPreferences } from '../app/state.js';
import { MAXIMO_PATH_HINTS } from '../model/presets.js';
import { DEFAULT_FILE_TAIL } from '../model/tabmodel.js';
import { field, check, tailSelect, hostOptions, hostName, sectionTitle, refillHosts } from '../view/forms.js';
import {
  parsePathList, localFileSpecs, remoteFileSpecs, commandSpec,
} from '../model/sourcespecs.js';
import { dockerPanel, k8sPanel } from './pickers.js';

// [panel, icon, button text]
const KINDS = [
  ['localfile', 'file', 'Local file'],
  ['remotefile', 'remote', 'Remote file (SSH)'],
  ['docker', 'container', 'Docker'],
  ['k8s', 'cluster', 'OpenShift / K8s'],
  ['command', 'terminal', 'Command'],
];

const NO_SSH = 'No SSH connections yet. Click “Manage connections” to add your Maximo server.';

function pathsArea(placeholder) {
  return h('textarea', { class: 'grow mono', placeholder, spellcheck: 'false', style: { height: '90px' } });
}

// Paths picked in a chooser go one per line below what is already typed.
function appendLines(area, paths) {
  if (!Array.isArray(paths) || paths.length === 0) return;
  const kept = area.value.trim();
  area.value = (kept ? [kept, ...paths] : paths).join('\n');
}

const fileTail = (u) => u.fileTail ?? DEFAULT_FILE_TAIL;

function localFilePanel(app, u) {
  const area = pathsArea('/var/log/app/server.log  (one path per line)');
  const browse = h('button', { type: 'button', class: 'tb' }, 'Browse…');
  browse.addEventListener('click', async () => {
    try {
      appendLines(area, await api().call('dialog:openFiles'));
    } catch (e) {
      toast(e.message, 'error');
    }
  });
  const tail = tailSelect(fileTail(u));
  const follow = check('Follow (tail -f)', true);
  const el = h('div', { class: 'form' },
    field('Files', h('div', { class: 'row' }, area, browse),
      '.gz files are decompressed automatically. Rotation and truncation are detected while following.'),
    field('Initial lines', tail),
    field('', follow));
  return {
    el,
    collect: () => localFileSpecs(parsePathList(area.value, { unquote: true }), {
      tailLines: Number(tail.value), follow: follow.input.checked,
    }),
  };
}

function pathHints(area) {
  const select = h('select', null,
    h('option', { value: '' }, 'Common Maximo / WebSphere / Liberty paths…'),
    MAXIMO_PATH_HINTS.map((p) => h('option', { value: p }, p)));
  select.addEventListener('change', () => {
    if (select.value) appendLines(area, [select.value]);
    select.value = '';
  });
  return select;
}

function remoteFilePanel(app, u) {
  const hostSelect = h('select', null, hostOptions(app, null, { local: false }));
  const noHosts = h('div', { class: 'err-box full', hidden: hostSelect.options.length > 0 }, NO_SSH);
  const manage = h('button', { type: 'button', class: 'tb' }, 'Manage connections…');
  manage.addEventListener('click', async () => {
    await app.dialogs.connections?.('ssh');
    refillHosts(hostSelect, app, { local: false });
    noHosts.hidden = hostSelect.options.length > 0;
  });
  const area = pathsArea('/path/to/SystemOut.log  (one per line)');
  // What the user types first is the path: the host is already chosen.
  if (hostSelect.options.length > 0) area.dataset.autofocus = '';
  const browse = h('button', { type: 'button', class: 'tb' }, 'Browse…');
  browse.addEventListener('click', async () => {
    const host = hostSelect.value;
    if (!host) {
      toast('Add an SSH connection first', 'error');
      return;
    }
    appendLines(area, await app.dialogs.sftpBrowser?.(host, app.lastRemoteDir?.[host]));
  });
  const tail = tailSelect(fileTail(u));
  const follow = check('Follow (tail -F, survives rotation)', true);
  const reconnect = check('Reconnect automatically', true);
  const el = h('div', { class: 'form' },
    noHosts,
    field('SSH host', h('div', { class: 'row' }, hostSelect, manage)),
    field('Files', h('div', { class: 'row' }, area, browse)),
    field('', pathHints(area)),
    field('Initial lines', tail),
    field('', h('div', { class: 'row' }, follow, reconnect),
      'Uses tail/zcat on the server. If the logs need root, set a command prefix such as "sudo -n" on the connection.'));
  return {
    el,
    collect: () => {
      const host = hostSelect.value;
      if (!host) throw new Error('Choose an SSH host');
      return remoteFileSpecs(parsePathList(area.value), {
        host, hostLabel: hostName(app, host), tailLines: Number(tail.value),
        follow: follow.input.checked, reconnect: reconnect.input.checked,
      });
    },
  };
}

function commandPanel(app) {
  const hostSelect = h('select', null, hostOptions(app, 'local'));
  const area = h('textarea', {
    class: 'mono', spellcheck: 'false',
    placeholder: 'journalctl -f -u myservice\nkubectl logs -f deploy/x -n y\ntail -f /var/log/syslog',
    'data-autofocus': '',
  });
  const el = h('div', { class: 'form' },
    field('Run on', hostSelect),
    field('Command', area,
      'Output (stdout + stderr) is streamed until the command exits. Locally it runs through the system shell (/bin/sh).'));
  return {
    el,
    collect: () => {
      if (area.value.trim() === '') throw new Error('Enter a command');
      const host = hostSelect.value;
      return [commandSpec({ command: area.value, host, hostLabel: hostName(app, host) })];
    },
  };
}

export const PANELS = {
  localfile: localFilePanel,
  remotefile: remoteFilePanel,
  docker: dockerPanel,
  k8s: k8sPanel,
  command: commandPanel,
};

function commonSection(addTo) {
  const tabName = h('input', { type: 'text', placeholder: 'automatic', spellcheck: 'false' });
  const layout = h('select', null,
    h('option', { value: 'merge' }, 'One tab — merge all selected sources'),
    h('option', { value: 'separate' }, 'One tab per source'));
  const favorite = check('Save to Favorites', false);
  const el = h('div', { class: 'form open-as' },
    sectionTitle(addTo ? 'Add to current tab' : 'Open as'),
    addTo ? null : [field('Tab name', tabName), field('Layout', layout)],
    field('', favorite));
  return {
    el,
    values: () => ({
      tabName: addTo ? '' : tabName.value.trim(),
      mode: addTo ? 'merge' : layout.value,
      favorite: favorite.input.checked,
    }),
  };
}

export async function openSourceDialog(app, kind = 'localfile', { addTo = null } = {}) {
  const u = uiPreferences();
  const holder = h('div', { class: 'src-panel' });
  const seg = h('div', { class: 'seg' }, KINDS.map(([key, glyph, text]) => h('button', { type: 'button', 'data-kind': key }, icon(glyph, 'lead'), text)));
  let panel = null;
  const show = (key) => {
    panel = PANELS[key](app, u);
    holder.replaceChildren(panel.el);
    for (const b of $$('button', seg)) b.classList.toggle('on', b.dataset.kind === key);
  };
  for (const b of $$('button', seg)) b.addEventListener('click', () => show(b.dataset.kind));
  show(PANELS[kind] ? kind : 'localfile');
  const common = commonSection(addTo);
  let result = null;
  const answer = await modal({
    title: addTo ? 'Add source to tab' : 'Open log source',
    cls: 'wide',
    body: h('div', { class: 'open-source' }, seg, holder, common.el),
    buttons: [{ label: 'Cancel', value: null }, { label: 'Open', value: 'open', primary: true }],
    onButton: async (value) => {
      if (value !== 'open') return true;
      let specs;
      try {
        specs = await panel.collect();
      } catch (e) {
        toast(e.message, 'error');
        return false;
      }
      if (!specs.length) {
        toast('Nothing selected', 'error');
        return false;
      }
      result = { specs, ...common.values() };
      return true;
    },
  });
  return answer === 'open' ? result : null;
}
