// What the tabs need of the filter bar, the search, the line actions and the details pane. These
// are the small first forms: the tab's filter and search are compiled and applied; the bars,
// moves between matches and the line menu draw and do nothing yet.
import { compileFilter, compilePattern } from './rules.js';
import { $ } from './ui.js';

let searchVersion = 0;

export function compileTabFilter(tab) {
  tab.store.setFilter(compileFilter(tab.filter));
}

export function compileTabSearch(tab) {
  const s = tab.search;
  const cp = s.text ? compilePattern({ pattern: s.text, regex: s.regex, caseSensitive: s.caseSensitive }) : null;
  tab.compiledSearch = cp && !cp.error ? { ...cp, _v: ++searchVersion } : null;
}

// Continues (or with `full` restarts) the tab's search-hit scan.
export function rescanHits(tab, full) {
  if (full) tab.hitScan = -1;
}

export function renderFilterBar() {}
export function renderSearchBar() {}
export function updateLevelCounts() {}
export function openLineMenu() {}
export function findNext() {}
export function nextError() {}
export function nextBookmark() {}
export function gotoLine() {}

export function focusSearch() {
  const field = $('#s-text');
  field.focus();
  field.select();
}

export function focusFilter() {
  $('#f-text').focus();
}

export function detailsOpen() {
  return !$('#details').hidden;
}

export function showDetails() {
  $('#details').hidden = false;
}

export function hideDetails() {
  $('#details').hidden = true;
}

export function toggleDetails() {
  if (detailsOpen()) hideDetails();
  else showDetails();
}

export function copyText(text) {
  return navigator.clipboard.writeText(text);
}
