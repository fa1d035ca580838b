// The open-source dialog's Docker and OpenShift / K8s panels: listings from the back end drawn as
// pick tables, and the ticks the user makes in them.
import { h } from '../view/dom.js';
import { toast } from '../view/toasts.js';
import { icon } from '../view/icons.js';
import { api } from '../app/state.js';
import {
  field, check, tailSelect, hostOptions, hostName, refillHosts, DEFAULT_STREAM_TAIL,
} from '../view/forms.js';
import { dockerSpecs, podSpecs, selectorSpec } from '../model/sourcespecs.js';
import { latestOnly } from '../model/queues.js';
import { clusterProfiles } from '../model/connmodel.js';

const NS_ERROR_CHARS = 120;
const MANAGE_NS_RE = /^mas-.*-manage$/;

const message = (text) => h('div', { class: 'loading' }, text);
const errorBox = (e) => h('div', { class: 'err-box' }, e.message);

function pickTable(headers, rows) {
  return h('table', null, h('thead', null, h('tr', null, headers.map((t) => h('th', null, t)))), h('tbody', null, rows));
}

// "Initial lines", "since" and the check boxes below them; `checks` are [key, label, ticked, title].
function streamOptions(tailValue, sincePlaceholder, sinceWidth, checks) {
  const tail = tailSelect(tailValue);
  const since = h('input', { type: 'text', placeholder: sincePlaceholder, spellcheck: 'false', style: { width: sinceWidth } });
  const boxes = checks.map(([key, label, ticked, title]) => [key, check(label, ticked, title)]);
  return {
    rows: [
      field('Initial lines', h('div', { class: 'row' }, tail, h('span', { class: 'muted' }, 'since'), since)),
      field('', h('div', { class: 'row' }, boxes.map(([, box]) => box))),
    ],
    values: () => ({
      tail: Number(tail.value),
      since: since.value,
      ...Object.fromEntries(boxes.map(([key, box]) => [key, box.input.checked])),
    }),
  };
}

// A row whose click toggles its check box; a click on the box itself toggles it once.
function tickRow(box, cells, onToggle) {
  const tr = h('tr', { class: box.checked ? 'on' : '' }, h('td', null, box), cells);
  tr.addEventListener('click', (e) => {
    if (e.target.closest('select')) return;
    if (e.target !== box) box.checked = !box.checked;
    tr.classList.toggle('on', box.checked);
    onToggle(box.checked);
  });
  return tr;
}

// ---------------------------------------------------------------- Docker

export function listedContainers(list, { filter, showStopped, ticked }) {
  const needle = filter.trim().toLowerCase();
  return list.filter((c) => (showStopped || c.state === 'running' || ticked.has(c.name))
    && (!needle || `${c.name} ${c.image}`.toLowerCase().includes(needle)));
}

function containerRow(c, ticked) {
  const box = h('input', { type: 'checkbox', checked: ticked.has(c.name) });
  return tickRow(box, [
    h('td', null, h('b', null, c.name)),
    h('td', { class: 'muted', title: c.image }, c.image),
    h('td', { class: c.state === 'running' ? 'ok' : 'muted' }, c.status),
  ], (on) => { if (on) ticked.add(c.name); else ticked.delete(c.name); });
}

function asContainer(c) {
  const text = (v) => (typeof v === 'string' ? v : '');
  return { name: text(c?.name), image: text(c?.image), state: text(c?.state), status: text(c?.status) };
}

export function dockerPanel(app, u) {
  const hostSelect = h('select', null, hostOptions(app, app.lastDockerHost ?? 'local'));
  const refresh = h('button', { type: 'button', class: 'tb' }, icon('refresh'), 'Refresh');
  const connections = h('button', { type: 'button', class: 'tb' }, 'Connections…');
  const filter = h('input', { type: 'text', class: 'grow', placeholder: 'Filter containers…', spellcheck: 'false' });
  const showStopped = check('Show stopped', false);
  const typed = h('input', { type: 'text', placeholder: 'or type a container name / id', spellcheck: 'false' });
  const table = h('div', { class: 'pick-table' }, message('Loading…'));
  const options = streamOptions(u.dockerTail ?? DEFAULT_STREAM_TAIL, 'e.g. 1h, 30m, 2026-11-05T08:00', '220px', [
    ['follow', 'Follow', true],
    ['timestamps', 'Timestamps', false, 'docker logs -t'],
    ['reconnect', 'Reconnect when container restarts', true],
  ]);
  const ticked = new Set();
  const listing = latestOnly();
  let containers = null;

  const draw = () => {
    if (!containers) return;
    const rows = listedContainers(containers, { filter: filter.value, showStopped: showStopped.input.checked, ticked });
    if (!rows.length) table.replaceChildren(message(containers.length ? 'No containers match.' : 'No containers.'));
    else table.replaceChildren(pickTable(['', 'Name', 'Image', 'Status'], rows.map((c) => containerRow(c, ticked))));
  };
  const list = () => {
    const host = hostSelect.value;
    app.lastDockerHost = host;
    table.replaceChildren(message(`Listing containers on ${hostName(app, host)}…`));
    listing(() => api().call('discover:docker', host), (answer) => {
      containers = (Array.isArray(answer) ? answer : []).map(asContainer);
      draw();
    }, (e) => {
      containers = null;
      table.replaceChildren(errorBox(e));
    });
  };

  hostSelect.addEventListener('change', list);
  refresh.addEventListener('click', list);
  connections.addEventListener('click', async () => {
    await app.dialogs.connections?.('ssh');
    refillHosts(hostSelect, app);
  });
  filter.addEventListener('input', draw);
  showStopped.input.addEventListener('change', draw);
  const el = h('div', { class: 'form' },
    field('Docker host', h('div', { class: 'row' }, hostSelect, refresh, connections)),
    field('Containers', h('div', { class: 'row' }, filter, showStopped, typed)),
    h('div', { class: 'full' }, table),
    options.rows);
  list();
  return {
    el,
    collect: () => {
      const host = hostSelect.value;
      return dockerSpecs({ ...options.values(), ticked, typed: typed.value, host, hostLabel: hostName(app, host) });
    },
  };
}

// ---------------------------------------------------------------- OpenShift / K8s

function clusterOptions(app, selected) {
  const list = clusterProfiles(app.settings);
  const chosen = list.some((c) => c.id === selected) ? selected : list[0]?.id;
  return list.map((c) => h('option', { value: c.id, selected: c.id === chosen }, String(c.name ?? c.id)));
}

function asPod(p) {
  return {
    name: typeof p?.name === 'string' ? p.name : '',
    phase: typeof p?.phase === 'string' ? p.phase : '',
    ready: typeof p?.ready === 'string' ? p.ready : '',
    restarts: Number.isFinite(p?.restarts) ? p.restarts : 0,
    containers: Array.isArray(p?.containers) ? p.containers.filter((c) => typeof c === 'string') : [],
  };
}

export function sortPods(list) {
  return (Array.isArray(list) ? list : []).map(asPod).sort((a, b) => a.name.localeCompare(b.name));
}

const PHASE_CLASS = { Running: 'ok', Succeeded: 'muted' };

function containerSelect(pod, chosen) {
  const options = pod.containers.length > 1 ? [h('option', { value: '*' }, '(all containers)')] : [];
  for (const c of pod.containers) options.push(h('option', { value: c }, c));
  return h('select', { value: chosen ?? pod.containers[0] ?? '' }, options);
}

function podRow(pod, picks) {
  const box = h('input', { type: 'checkbox', checked: picks.has(pod.name) });
  const select = containerSelect(pod, picks.get(pod.name));
  select.addEventListener('change', () => { if (picks.has(pod.name)) picks.set(pod.name, select.value); });
  return tickRow(box, [
    h('td', { title: pod.name }, h('b', null, pod.name)),
    h('td', null, select),
    h('td', { class: PHASE_CLASS[pod.phase] ?? 'warn' }, pod.phase),
    h('td', null, pod.ready),
    h('td', { class: pod.restarts !== 0 ? 'warn' : 'muted' }, String(pod.restarts)),
  ], (on) => { if (on) picks.set(pod.name, select.value); else picks.delete(pod.name); });
}

const NO_PODS_YET = 'Choose a namespace and click Load pods.';

// The ticks belong to the listing they were made in: a listing of another cluster or namespace
// starts with none, so no pod of the one left behind is opened under the new one.
function podPicker(picks) {
  const filter = h('input', { type: 'text', class: 'grow', placeholder: 'Filter pods… (e.g. -all-, -ui-, cron, mea)', spellcheck: 'false' });
  const table = h('div', { class: 'pick-table' }, message(NO_PODS_YET));
  let pods = null;
  let listedFor = null;
  const draw = () => {
    if (!pods) return;
    const needle = filter.value.toLowerCase();
    const rows = pods.filter((p) => p.name.toLowerCase().includes(needle));
    if (!rows.length) table.replaceChildren(message(pods.length ? 'No pods match.' : 'No pods found.'));
    else table.replaceChildren(pickTable(['', 'Pod', 'Container', 'Status', 'Ready', 'Restarts'], rows.map((p) => podRow(p, picks))));
  };
  filter.addEventListener('input', draw);
  return {
    el: h('div', { class: 'full pod-picker' }, h('div', { class: 'row' }, filter), table),
    loading: (clusterId, namespace) => {
      const place = `${clusterId}\n${namespace}`;
      if (place !== listedFor) picks.clear();
      listedFor = place;
      table.replaceChildren(message('Loading pods…'));
    },
    show: (answer) => { pods = sortPods(answer); draw(); },
    fail: (e) => { pods = null; table.replaceChildren(errorBox(e)); },
    reset: () => {
      pods = null;
      listedFor = null;
      picks.clear();
      table.replaceChildren(message(NO_PODS_YET));
    },
  };
}

function selectorForm() {
  const selector = h('input', { type: 'text', class: 'mono grow', spellcheck: 'false', placeholder: 'app.kubernetes.io/instance=inst1-manage   or   app=myapp' });
  const container = h('input', { type: 'text', placeholder: 'container (empty = default)', spellcheck: 'false', style: { width: '220px' } });
  const all = check('All containers', false);
  const el = h('div', { class: 'form full', hidden: true },
    field('Selector', selector),
    field('Container', h('div', { class: 'row' }, container, all),
      'Streams every matching pod in one go (oc logs -l … --prefix). Each line is prefixed with [pod/name/container].'));
  return { el, values: () => ({ selector: selector.value, container: container.value, allContainers: all.input.checked }) };
}

function modeSwitch(picker, selector) {
  let mode = 'pods';
  const buttons = [['pods', 'Pick pods'], ['selector', 'Label selector']]
    .map(([key, text]) => h('button', { type: 'button', class: key === mode ? 'on' : '', 'data-mode': key }, text));
  for (const b of buttons) {
    b.addEventListener('click', () => {
      mode = b.dataset.mode;
      for (const other of buttons) other.classList.toggle('on', other === b);
      picker.el.hidden = mode !== 'pods';
      selector.el.hidden = mode !== 'selector';
    });
  }
  return { el: h('div', { class: 'seg' }, buttons), mode: () => mode };
}

function firstLine(text) {
  return String(text).split('\n')[0].slice(0, NS_ERROR_CHARS);
}

// The namespace field with its suggestions and status. Listing the namespaces of a cluster fills
// in the first Maximo manage namespace when the field is empty and then lists its pods.
function namespaceField(app, listPods) {
  const suggestions = h('datalist', { id: `ns-list-${Math.random().toString(36).slice(2, 8)}` });
  const input = h('input', {
    type: 'text', class: 'grow', 'data-noenter': '', spellcheck: 'false', list: suggestions.id,
    placeholder: 'namespace / project, e.g. mas-inst1-manage', value: app.lastNamespace ?? '',
  });
  const loadPods = h('button', { type: 'button', class: 'tb', onclick: listPods }, 'Load pods');
  const status = h('span', { class: 'muted ns-status' });
  const listing = latestOnly();
  const showStatus = (text, cls, title = '') => {
    status.textContent = text;
    status.title = title;
    status.className = `${cls} ns-status`;
  };
  const listed = (answer) => {
    const names = (Array.isArray(answer) ? answer : []).filter((n) => typeof n === 'string');
    suggestions.replaceChildren(...names.map((n) => h('option', { value: n })));
    showStatus(`${names.length} namespaces`, 'muted');
    const manage = names.find((n) => MANAGE_NS_RE.test(n));
    if (input.value.trim() === '' && manage) {
      input.value = manage;
      listPods();
    }
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') listPods();
  });
  input.addEventListener('change', listPods);
  return {
    el: h('div', { class: 'row' }, input, suggestions, loadPods, status),
    value: () => input.value.trim(),
    forget: () => {
      listing.forget();
      suggestions.replaceChildren();
      showStatus('', 'muted');
    },
    list: (clusterId) => {
      app.lastCluster = clusterId;
      showStatus('loading namespaces…', 'muted');
      listing(() => api().call('discover:namespaces', clusterId), listed,
        (e) => showStatus(`⚠ ${firstLine(e.message)}`, 'err', e.message));
    },
  };
}

function collectPods(clusterId, namespace, mode, selector, picks, options) {
  if (!clusterId) throw new Error('Add an OpenShift cluster first');
  if (!namespace) throw new Error('Enter a namespace');
  const common = { ...options, clusterId, namespace };
  if (mode === 'selector') {
    const s = selector.values();
    if (!s.selector.trim()) throw new Error('Enter a label selector');
    return [selectorSpec({ ...common, ...s })];
  }
  return podSpecs({ ...common, picks: [...picks] });
}

export function k8sPanel(app, u) {
  const clusterSelect = h('select', null, clusterOptions(app, app.lastCluster));
  const paste = h('button', { type: 'button', class: 'tb', title: 'Paste the “oc login --token=… --server=…” command from the OpenShift console' }, icon('key'), 'Paste oc login…');
  const clustersButton = h('button', { type: 'button', class: 'tb' }, 'Clusters…');
  const picks = new Map();
  const picker = podPicker(picks);
  const selector = selectorForm();
  const mode = modeSwitch(picker, selector);
  const options = streamOptions(u.k8sTail ?? DEFAULT_STREAM_TAIL, 'e.g. 10m, 1h, 24h', '140px', [
    ['follow', 'Follow', true],
    ['timestamps', 'Timestamps', false],
    ['previous', 'Previous container (crashed)', false, 'oc logs --previous'],
    ['reconnect', 'Reconnect when pod restarts', true],
  ]);
  const podListing = latestOnly();
  const listPods = () => {
    const ns = namespace.value();
    if (!ns) {
      toast('Enter a namespace', 'error');
      return;
    }
    app.lastNamespace = ns;
    const clusterId = clusterSelect.value;
    picker.loading(clusterId, ns);
    podListing(() => api().call('discover:pods', clusterId, ns), picker.show, picker.fail);
  };
  const namespace = namespaceField(app, listPods);
  const listNamespaces = () => {
    if (clusterSelect.value) namespace.list(clusterSelect.value);
  };
  // Pods, ticks and namespaces listed for the cluster left behind are forgotten, and a listing
  // still on its way is never drawn.
  let shownCluster = clusterSelect.value;
  const clusterChanged = () => {
    if (clusterSelect.value === shownCluster) return false;
    shownCluster = clusterSelect.value;
    namespace.forget();
    podListing.forget();
    picker.reset();
    return true;
  };

  clusterSelect.addEventListener('change', () => {
    clusterChanged();
    listNamespaces();
  });
  paste.addEventListener('click', async () => {
    const id = await app.dialogs.pasteOcLogin?.();
    if (!id) return;
    clusterSelect.replaceChildren(...clusterOptions(app, id));
    clusterChanged();
    listNamespaces();
    if (namespace.value()) listPods();
  });
  clustersButton.addEventListener('click', async () => {
    await app.dialogs.connections?.('cluster');
    clusterSelect.replaceChildren(...clusterOptions(app, clusterSelect.value));
    if (clusterChanged()) listNamespaces();
  });

  const el = h('div', { class: 'form' },
    field('Cluster', h('div', { class: 'row' }, clusterSelect, paste, clustersButton)),
    field('Namespace', namespace.el),
    field('Select', mode.el),
    picker.el,
    selector.el,
    options.rows);
  listNamespaces();
  if (namespace.value()) listPods();
  return {
    el,
    collect: () => collectPods(clusterSelect.value, namespace.value(), mode.mode(), selector, picks, options.values()),
  };
}
