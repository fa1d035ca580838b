// The status bar: the active tab's line, selection, level and dropped-line counts, how many of
// its sources stream, and the counts on the filter bar's level buttons.
import { h, $, setText } from '../view/dom.js';
import { app } from './state.js';
import { statusRuns, sourcesLiveText, selectedCount } from '../model/tabmodel.js';
import { formatNumber } from '../model/numbers.js';
import { LV } from '../model/presets.js';

const THROTTLE_MS = 250;
let pending = null;
let lastWritten = -Infinity;

function runElement(run) {
  if (run.bold !== undefined) return h('b', null, run.bold);
  if (run.cls) return h('span', { class: run.cls }, run.text);
  return document.createTextNode(run.text);
}

export function updateStatus() {
  lastWritten = performance.now();
  const tab = app.active;
  if (!tab) {
    $('#st-main').replaceChildren();
    $('#st-right').replaceChildren();
    return;
  }
  const { store, view } = tab;
  const runs = statusRuns({
    lines: store.size,
    shown: store.viewLength(),
    filtered: !!store.filter,
    selected: selectedCount(view.sel, store),
    errors: store.levelCounts[LV.ERROR],
    warnings: store.levelCounts[LV.WARN],
    dropped: store.trimmed ?? 0,
    maxLines: store.maxLines,
  });
  $('#st-main').replaceChildren(...runs.map(runElement));
  setText($('#st-right'), sourcesLiveText(tab));
  updateLevelCounts(tab);
}

// At most one write per THROTTLE_MS: the first request after a quiet spell writes at once, so the
// counts change in the same frame as the view; later ones wait for the rest of the interval.
export function updateStatusThrottled() {
  if (pending !== null) return;
  const wait = lastWritten + THROTTLE_MS - performance.now();
  if (wait <= 0) {
    updateStatus();
    return;
  }
  pending = setTimeout(() => {
    pending = null;
    updateStatus();
  }, wait);
}

// The counts on the level buttons of the filter bar, kept with the other counts of the active tab.
export function updateLevelCounts(tab) {
  if (!tab || tab !== app.active) return;
  for (const el of document.querySelectorAll('#levels .n')) {
    setText(el, formatNumber(tab.store.levelCounts[Number(el.dataset.lv)] ?? 0));
  }
}
