// What a tab and its sources amount to, as plain data: titles, one-line descriptions, the overall
// state, the saved forms (session and favorites) and the status-bar summary. No DOM here.
import { pathTail } from './paths.js';
import { formatNumber } from './numbers.js';
import { sshProfiles, clusterProfiles } from './connmodel.js';

export const DEFAULT_FILE_TAIL = 100000;

export function newFilter() {
  return { levels: null, includes: [], excludes: [], includeMode: 'any', context: 0, time: null };
}

export function newSearch() {
  return { text: '', regex: false, caseSensitive: false };
}

export function copyJson(value) {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function liveSpecs(tab) {
  return tab.specs.filter((s) => !s.removed);
}

// What is sent to "src:start": the source description without the page's slot mark.
export function sendableSpec(spec) {
  const { removed, ...rest } = spec;
  return rest;
}

// A spec to keep (favorite, session) or to start again under a new id.
export function specWithoutId(spec) {
  const { id, removed, ...rest } = spec;
  return copyJson(rest);
}

export function tabTitle(tab) {
  if (tab.name) return tab.name;
  const live = liveSpecs(tab);
  if (live.length === 0) return 'Empty';
  const first = String(live[0].label ?? '');
  return live.length === 1 ? first : `${first} +${live.length - 1}`;
}

// The tab's dot: the first state that applies.
export function tabState(status) {
  const states = Object.values(status).map((s) => s.state);
  if (states.includes('error')) return 'error';
  if (states.includes('auth')) return 'auth';
  if (states.includes('connecting') || states.includes('reconnecting')) return 'connecting';
  if (states.includes('streaming')) return 'streaming';
  return states.length ? states[0] : 'ended';
}

export function badgeText(count) {
  return count > 99 ? '99+' : String(count);
}

// A tail of -1 is "Everything".
export function fileSpec(path, fileTail) {
  const tail = Number.isInteger(fileTail) && fileTail >= -1 ? fileTail : DEFAULT_FILE_TAIL;
  return { kind: 'file', host: 'local', path, tailLines: tail, follow: true, label: pathTail(path) };
}

export function hostName(host, settings) {
  if (!host || host === 'local') return 'local';
  const profile = sshProfiles(settings).find((p) => p.id === host);
  return profile && profile.name ? profile.name : String(host);
}

export function clusterName(clusterId, settings, fallback = 'cluster') {
  const profile = clusterProfiles(settings).find((c) => c.id === clusterId);
  return profile && profile.name ? profile.name : fallback;
}

function podTarget(spec) {
  const target = spec.selector ? `-l ${spec.selector}` : String(spec.pod ?? '');
  return spec.container ? `${target} -c ${spec.container}` : target;
}

export function describeSpec(spec, settings) {
  const host = () => hostName(spec.host, settings);
  switch (spec.kind) {
    case 'file': return `file ${spec.path} on ${host()}`;
    case 'docker': return `docker logs ${spec.container} on ${host()}`;
    case 'k8s': return `${clusterName(spec.clusterId, settings)} · ns ${spec.namespace} · ${podTarget(spec)}`;
    case 'command': return `$ ${spec.command} on ${host()}`;
    default: return '';
  }
}

// The open-source dialog's panel for a spec.
export function kindOf(spec) {
  if (!spec) return 'localfile';
  if (spec.kind === 'file') return !spec.host || spec.host === 'local' ? 'localfile' : 'remotefile';
  return spec.kind;
}

// The parts of a tab that outlive it. A favorite keeps no time range and no search.
export function savedTabOf(tab) {
  return {
    name: tab.name,
    specs: liveSpecs(tab).map(specWithoutId),
    filter: copyJson(tab.filter),
    search: copyJson(tab.search),
    json: tab.store.json,
    group: tab.store.group,
    wrap: tab.view.wrap,
  };
}

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

function patternList(list) {
  return Array.isArray(list) ? list.filter(isObject) : [];
}

// A filter from settings.json in the shape the page works with; what is not understood is dropped.
export function normalizeFilter(f) {
  if (!isObject(f)) return newFilter();
  return {
    ...f,
    levels: Array.isArray(f.levels) ? f.levels.filter(Number.isInteger) : null,
    includes: patternList(f.includes),
    excludes: patternList(f.excludes),
    includeMode: f.includeMode === 'all' ? 'all' : 'any',
    context: Number.isFinite(f.context) ? f.context : 0,
    time: isObject(f.time) ? f.time : null,
  };
}

function normalizeSearch(s) {
  if (!isObject(s)) return newSearch();
  return { text: typeof s.text === 'string' ? s.text : '', regex: s.regex === true, caseSensitive: s.caseSensitive === true };
}

// createTab's options from a saved tab or a favorite; throws on one that cannot be a tab.
export function savedTabOptions(saved) {
  if (!isObject(saved)) throw new Error('it is not an object');
  const specs = saved.specs ?? [];
  if (!Array.isArray(specs)) throw new Error('its sources are not a list');
  if (!specs.every((s) => isObject(s) && typeof s.kind === 'string')) throw new Error('one of its sources has no kind');
  const flag = (v) => (typeof v === 'boolean' ? v : undefined);
  return {
    name: typeof saved.name === 'string' ? saved.name : '',
    specs: specs.map(specWithoutId),
    filter: normalizeFilter(saved.filter),
    search: normalizeSearch(saved.search),
    json: flag(saved.json),
    group: flag(saved.group),
    wrap: saved.wrap === true,
  };
}

export function favFromTab(tab, name) {
  const { search, ...kept } = savedTabOf(tab);
  return { ...kept, name: name || tabTitle(tab), filter: { ...kept.filter, time: null } };
}

// A favorite as the side bar showed it: its place in the stored list and its content then.
export function favoriteRef(list, at) {
  return { at, key: JSON.stringify(list[at]) };
}

// Where that favorite stands in the list as it is now, or -1 when it is gone. The list may have
// changed since it was shown (a save queued before this one); the entry at the same place is taken
// when its content is still the same, else the identical entry nearest that place, so the second
// of two identical favorites is never taken for the first.
export function favoriteIndex(list, { at, key }) {
  if (at < list.length && JSON.stringify(list[at]) === key) return at;
  let found = -1;
  list.forEach((f, i) => {
    if (JSON.stringify(f) === key && (found < 0 || Math.abs(i - at) < Math.abs(found - at))) found = i;
  });
  return found;
}

// `sel` {anchor, focus} or null. Counted from the ids, not by walking them: Ctrl+A on a large
// buffer selects every line.
export function selectedCount(sel, store) {
  if (!sel) return 0;
  const lo = Math.max(Math.min(sel.anchor, sel.focus), store.firstId);
  const hi = Math.min(Math.max(sel.anchor, sel.focus), store.lastId);
  if (hi < lo) return 0;
  return store.view ? store.indexOfId(hi + 1) - store.indexOfId(lo) : hi - lo + 1;
}


// The status bar's main text as runs: {text} plain, {bold} a number, {cls} a classed run.
export function statusRuns({ lines, shown, filtered, selected, errors, warnings, dropped, maxLines }) {
  const runs = [{ bold: formatNumber(lines) }, { text: ' lines' }];
  if (filtered) runs.push({ text: ' · ' }, { bold: formatNumber(shown) }, { text: ' shown' });
  if (selected > 0) runs.push({ text: ' · ' }, { bold: formatNumber(selected) }, { text: ' selected' });
  runs.push({ text: ' · ' }, { cls: 'e', text: `${formatNumber(errors)} errors` });
  runs.push({ text: ' · ' }, { cls: 'w', text: `${formatNumber(warnings)} warnings` });
  if (dropped > 0) runs.push({ text: ` · ${formatNumber(dropped)} oldest lines dropped (buffer limit ${formatNumber(maxLines)})` });
  return runs;
}

// The status bar's progress field for a rebuild that is `fraction` done; '' for none.
export function progressText(fraction) {
  return Number.isFinite(fraction) ? `Filtering… ${Math.round(fraction * 100)}%` : '';
}

export function sourcesLiveText(tab) {
  const live = liveSpecs(tab);
  const streaming = live.filter((s) => tab.status[s.id]?.state === 'streaming').length;
  return `${streaming}/${live.length} ${live.length === 1 ? 'source' : 'sources'} live`;
}
