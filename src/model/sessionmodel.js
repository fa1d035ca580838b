// Which restored tab a session start activates, and where the saved tabs that could not be opened
// go back among the open ones at the next save. No DOM here.

// `opened[i]`: the tab restored from saved tab i, or null when that one failed. The tab that was
// active when it was saved, else the nearest restored one before it, else the first restored one;
// null when none was restored. An index past the end counts as the last one.
export function restoredActive(opened, active) {
  const first = opened.find((tab) => tab) ?? null;
  if (!Number.isInteger(active) || active < 0) return first;
  for (let i = Math.min(active, opened.length - 1); i >= 0; i--) if (opened[i]) return opened[i];
  return first;
}

// An unopened saved tab, with the restored tabs that stood before it in the saved list.
export function unopenedEntry(saved, before) {
  return { saved, before: [...before] };
}

// The open tab an unopened one follows: the last still open of those before it; null: the start.
function anchorOf(entry, open) {
  for (let i = entry.before.length - 1; i >= 0; i--) if (open.has(entry.before[i])) return entry.before[i];
  return null;
}

// The saved session: the open tabs in strip order as `savedOf` gives them, each unopened saved tab
// right after the tab it followed at the start (kept in their own order), and the active tab's
// index in that list (-1 for none).
export function sessionValue(tabs, active, unopened, savedOf) {
  const open = new Set(tabs);
  const after = new Map();
  for (const entry of unopened) {
    const anchor = anchorOf(entry, open);
    if (!after.has(anchor)) after.set(anchor, []);
    after.get(anchor).push(entry.saved);
  }
  const list = [...(after.get(null) ?? [])];
  let activeAt = -1;
  for (const tab of tabs) {
    if (tab === active) activeAt = list.length;
    list.push(savedOf(tab), ...(after.get(tab) ?? []));
  }
  return { active: activeAt, tabs: list };
}
