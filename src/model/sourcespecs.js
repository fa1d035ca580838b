// The source descriptions the open-source dialog's panels answer, built from the panels' values.
// No DOM here: every builder is a plain function of its inputs.
import { uid } from './ids.js';
import { lastPathPart } from './paths.js';

const COMMAND_LABEL_CHARS = 50;

// Keys whose value is undefined never reach the back end.
function spec(fields) {
  const out = { id: uid('src') };
  for (const [key, value] of Object.entries(fields)) if (value !== undefined) out[key] = value;
  return out;
}

const atHost = (host, name) => (host && host !== 'local' ? ` @${name}` : '');

const optional = (text) => {
  const t = String(text ?? '').trim();
  return t === '' ? undefined : t;
};

// One path per line (LF or CR LF), trimmed, blank lines dropped. Local paths copied from a file
// manager often come quoted: `unquote` drops one leading and one trailing double quote.
export function parsePathList(text, { unquote = false } = {}) {
  return String(text ?? '').split(/\r?\n/).map((line) => {
    const t = line.trim();
    return unquote ? t.replace(/^"/, '').replace(/"$/, '') : t;
  }).filter((p) => p !== '');
}

export function localFileSpecs(paths, { tailLines, follow }) {
  return paths.map((path) => spec({ kind: 'file', host: 'local', path, tailLines, follow, label: lastPathPart(path) }));
}

export function remoteFileSpecs(paths, { host, hostLabel, tailLines, follow, reconnect }) {
  return paths.map((path) => spec({
    kind: 'file', host, path, tailLines, follow, reconnect, label: `${lastPathPart(path)} @${hostLabel}`,
  }));
}

// The ticked names in ticking order, then the typed one: the same name twice gives two sources.
export function dockerSpecs({ ticked, typed, host, hostLabel, tail, since, timestamps, follow, reconnect }) {
  const names = [...ticked];
  const hand = optional(typed);
  if (hand) names.push(hand);
  return names.map((container) => spec({
    kind: 'docker', host, container, tail, since: optional(since), timestamps, follow, reconnect,
    label: container + atHost(host, hostLabel),
  }));
}

// "*" is every container of the pod; an empty choice is the pod's default container.
function containerChoice(choice) {
  if (choice === '*') return { allContainers: true, container: undefined };
  return { allContainers: false, container: optional(choice) };
}

function podCommon(o) {
  return {
    kind: 'k8s', clusterId: o.clusterId, namespace: String(o.namespace).trim(), tail: o.tail,
    since: optional(o.since), timestamps: o.timestamps, previous: o.previous, follow: o.follow, reconnect: o.reconnect,
  };
}

// `picks`: [pod name, container choice] pairs in ticking order.
export function podSpecs(o) {
  return o.picks.map(([pod, choice]) => {
    const { allContainers, container } = containerChoice(choice);
    return spec({ ...podCommon(o), pod, container, allContainers, label: container ? `${pod}/${container}` : pod });
  });
}

export function selectorSpec(o) {
  const selector = String(o.selector).trim();
  const common = podCommon(o);
  return spec({
    ...common, selector, container: optional(o.container), allContainers: o.allContainers === true,
    label: `${selector} [${common.namespace}]`,
  });
}

export function commandSpec({ command, host, hostLabel }) {
  const text = String(command).trim();
  return spec({ kind: 'command', host, command: text, label: text.slice(0, COMMAND_LABEL_CHARS) + atHost(host, hostLabel) });
}
