// Quick highlight rules: a rule for a piece of text, from the line menu or the search bar, put
// first in the saved rules.
import { toast, errorToast } from '../view/toasts.js';
import { uid } from '../model/ids.js';
import { app } from './state.js';
import { quickHighlightRule } from '../model/linetexts.js';

// The rule is shown, and its toast given, once it is saved.
export async function addHighlight(pattern, regex, caseSensitive) {
  const id = uid('r');
  try {
    await app.setRules((rules) => [quickHighlightRule(pattern, regex, caseSensitive, rules, id), ...rules]);
  } catch (e) {
    errorToast(e.message);
    return;
  }
  toast('Highlight rule added (edit in 🖍 Highlight rules)');
}
