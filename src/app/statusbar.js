// The status bar: the active tab's line, selection, level and dropped-line counts, how many of
// its sources stream, and the counts on the filter bar's level buttons.
import { h, $ } from '../view/ui.js';
import { app } from './state.js';
import { statusRuns, sourcesLiveText, selectedCount } from '../model/tabmodel.js';
import { formatNumber } from '../model/numbers.js';
import { LV } from '../model/presets.js';

const THROTTLE_MS = 250;
let pending = null;

function runElement(run) {
  if (run.bold !== undefined) return h('b', null, run.bold);
  if (run.cls) return h('span', { class: run.cls }, run.text);
  return document.createTextNode(run.text);
}

export function updateStatus() {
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
  $('#st-right').textContent = sourcesLiveText(tab);
  updateLevelCounts(tab);
}

export function updateStatusThrottled() {
  if (pending !== null) return;
  pending = setTimeout(() => {
    pending = null;
    updateStatus();
  }, THROTTLE_MS);
}

// The counts on the level buttons of the filter bar, kept with the other counts of the active tab.
export function updateLevelCounts(tab) {
  if (!tab || tab !== app.active) return;
  for (const el of document.querySelectorAll('#levels .n')) {
    el.textContent = formatNumber(tab.store.levelCounts[Number(el.dataset.lv)] ?? 0);
  }
}
