// The status bar: the active tab's line, selection, level and dropped-line counts, and how many
// of its sources stream.
import { h, $ } from '../view/ui.js';
import { app } from './state.js';
import { statusRuns, sourcesLiveText } from '../model/tabmodel.js';
import { updateLevelCounts } from './filterbar.js';
import { LV } from '../model/presets.js';

const THROTTLE_MS = 250;
let pending = null;

function runElement(run) {
  if (run.bold !== undefined) return h('b', null, run.bold);
  if (run.cls) return h('span', { class: run.cls }, run.text);
  return document.createTextNode(run.text);
}

// Counted from the ids, not by walking them: Ctrl+A on a large buffer selects every line.
export function selectedCount(view, store) {
  const s = view.sel;
  if (!s) return 0;
  const lo = Math.max(Math.min(s.anchor, s.focus), store.firstId);
  const hi = Math.min(Math.max(s.anchor, s.focus), store.lastId);
  if (hi < lo) return 0;
  return store.view ? store.indexOfId(hi + 1) - store.indexOfId(lo) : hi - lo + 1;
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
    selected: selectedCount(view, store),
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
