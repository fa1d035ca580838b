// What the page says and does when the pattern guard switches a slow expression off: the rules,
// filters and searches that use it are compiled again (the expression now counts as invalid
// there) and a message names where it was used.
import { errorToast } from '../view/toasts.js';
import { onPatternTripped, patternKey } from '../model/patternguard.js';
import { app } from './state.js';
import { compileTabFilter } from './filterbar.js';
import { compileTabSearch } from './search.js';

function keyOf(item) {
  if (!item || item.regex !== true || typeof item.pattern !== 'string' || item.pattern === '') return null;
  return patternKey(item.pattern, item.caseSensitive === true ? '' : 'i');
}

function filterUses(filter, key) {
  const items = [...(filter?.includes ?? []), ...(filter?.excludes ?? [])];
  return items.some((item) => item && item.enabled !== false && keyOf(item) === key);
}

function searchUses(search, key) {
  return !!search && keyOf({ pattern: search.text, regex: search.regex, caseSensitive: search.caseSensitive }) === key;
}

function switchOff(key, source) {
  let told = false;
  const rules = (app.rulesRaw ?? []).filter((r) => r && r.enabled === true && keyOf(r) === key);
  if (rules.length > 0) {
    app.refreshRules();
    const names = rules.map((r) => `“${r.name || r.pattern}”`).join(', ');
    errorToast(`Highlight rule ${names} is switched off for this session: its pattern took too long on a line.`);
    told = true;
  }
  for (const tab of app.tabs) {
    if (filterUses(tab.filter, key)) {
      compileTabFilter(tab);
      told = true;
    }
    if (searchUses(tab.search, key)) {
      compileTabSearch(tab);
      if (!told) errorToast(`Search stopped: “${source}” took too long on a line and is switched off for this session.`);
      told = true;
    }
  }
  if (!told) errorToast(`The expression “${source}” took too long on a line and is switched off for this session.`);
}

export function wireSlowPatterns() {
  // Later, never inside the rebuild or repaint that was running the expression.
  onPatternTripped((key, source) => setTimeout(() => switchOff(key, source), 0));
}
