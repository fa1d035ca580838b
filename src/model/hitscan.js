// The search's hit list of one tab: the ids of the view's lines whose display text matches, kept
// ascending without repeats while scans overlap. A scan runs in slices on the page's one thread.
// No DOM.
import { yieldToEventLoop } from './logstore.js';
import { lowerBound } from './lowerbound.js';

const SLICE_LINES = 1024;
// Short enough that a slice and the page's layout and paint after it stay within 50 ms.
const SLICE_MS = 12;

// Starts `scan` (the tab's fields `store`, `hits`, `hitScan`) over from the buffer's first line.
export function restartHits(scan) {
  scan.hits = [];
  scan.hitScan = scan.store.firstId - 1;
  scan.store.takeViewEdits();
}

// Brings the hits up to date with the lines that came into the view or left it behind the scan
// (an entry that grew into an include, a context entry that appeared or went): each is looked at
// where it stands now. Changes the hit list in place, which the view and its ruler hold.
function applyViewEdits(scan, test) {
  const { store } = scan;
  const { ids, all } = store.takeViewEdits();
  if (all) {
    scan.hits.length = 0;
    scan.hitScan = store.firstId - 1;
    return;
  }
  const behind = ids.slice(0, lowerBound(ids, scan.hitScan + 1));
  if (behind.length === 0) return;
  const found = behind.filter((id) => {
    const text = store.isVisible(id) ? store.text(id) : undefined;
    return text !== undefined && test(text);
  });
  // Only the tail from the first line looked at changes.
  const hits = scan.hits;
  const from = lowerBound(hits, behind[0]);
  const tail = hits.splice(from).filter((id) => !isListed(behind, id));
  let f = 0;
  for (const id of tail) {
    while (f < found.length && found[f] < id) hits.push(found[f++]);
    hits.push(id);
  }
  while (f < found.length) hits.push(found[f++]);
}

function isListed(sorted, id) {
  const k = lowerBound(sorted, id);
  return k < sorted.length && sorted[k] === id;
}

// Examines the view's lines after `hitScan` with `test`, in slices of about `sliceMs` each, looking
// at the clock every `sliceLines` lines. Every examined id moves `hitScan` on, so a
// scan started while another one waits never adds an id twice. Options: `stillWanted()` after each
// pause (false: give up), `onPause()` before one, and for tests `now`, `yieldFn`, `sliceLines`,
// `sliceMs`. Answers whether it reached the end of the view.
export async function scanHits(scan, test, options = {}) {
  const now = options.now ?? (() => performance.now());
  const pause = options.yieldFn ?? yieldToEventLoop;
  const sliceLines = options.sliceLines ?? SLICE_LINES;
  const sliceMs = options.sliceMs ?? SLICE_MS;
  let started = now();
  const { store } = scan;
  scan.hits.splice(0, lowerBound(scan.hits, store.firstId));
  applyViewEdits(scan, test);
  let i = store.indexOfId(scan.hitScan + 1);
  let sinceResume = 0;
  for (; i < store.viewLength(); i++, sinceResume++) {
    if (i % sliceLines === 0 && sinceResume > 0 && now() - started > sliceMs) {
      options.onPause?.();
      await pause();
      if (options.stillWanted && !options.stillWanted()) return false;
      applyViewEdits(scan, test);
      i = store.indexOfId(scan.hitScan + 1);
      sinceResume = 0;
      started = now();
      if (i >= store.viewLength()) break;
    }
    const id = store.viewId(i);
    if (id <= scan.hitScan) continue;
    const text = store.text(id);
    if (text !== undefined && test(text)) scan.hits.push(id);
    scan.hitScan = id;
  }
  return true;
}

// The 1-based place of line `id` among the hits (where it would stand when it is not one).
export function hitPlace(hits, id) {
  const k = lowerBound(hits, id);
  return k + 1;
}
