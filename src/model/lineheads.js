// What the page reads at the head of every line it takes in: the length of its pod and time
// prefix, a level word at the start of the rest, and whether the rest may continue an entry. Each
// reader looks at [from, to) of a text, so that the log store reads a line where it lies in its
// batch's joined text without cutting a string out of it; presets.js reads a line of its own with
// the same functions. Pure functions and constants only; no DOM.

import { WORD_LV } from './formats.js';

export const DEFAULT_CONT_RE = String.raw`^(?:\s+\S|\s*at\s+[\w$.<>]+\(|Caused by:|\s*\.\.\. \d+ (?:more|common frames omitted)|\s*Suppressed:|[\w$]+(?:\.[\w$]+)+(?:Exception|Error|Throwable)(?::|$))`;

// DEFAULT_CONT_RE for a line of a joined text, tried from `lastIndex`: white space that is no line
// feed stands for \s and the end of the line for $, so that no match reaches into the next line.
const DEFAULT_CONT_IN_TEXT = new RegExp(String.raw`(?:[^\S\n]+\S|[^\S\n]*at[^\S\n]+[\w$.<>]+\(|Caused by:|[^\S\n]*\.\.\. \d+ (?:more|common frames omitted)|[^\S\n]*Suppressed:|[\w$]+(?:\.[\w$]+)+(?:Exception|Error|Throwable)(?::|(?![^\n])))`, 'y');

const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;
const SLASH = 0x2f;

// The character at i, or −1 at and past the end of the line.
const codeIn = (t, i, to) => (i < to ? t.charCodeAt(i) : -1);

const isDigitCode = (c) => c >= 0x30 && c <= 0x39;

// A character that \s matches.
export function isSpaceCode(c) {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029
    || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

const isWordCode = (c) => (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || (c >= 0x30 && c <= 0x39) || c === 0x5f || c === 0x24;

// What the pod names of `oc logs --prefix` are made of in "[NAMESPACE/POD] ": [a-z0-9.-].
const isPodNameCode = (c) => (c >= 0x61 && c <= 0x7a) || isDigitCode(c) || c === 0x2e || c === 0x2d;

// The length of the line's prefix as PREFIX_RE (presets.js) matches it: an optional pod prefix,
// "[pod/NAME] " or "[NAMESPACE/POD] ", then an optional `--timestamps` time; 0 for none.
export function prefixLengthIn(t, from, to) {
  const c = codeIn(t, from, to);
  if (c !== OPEN_BRACKET && !isDigitCode(c)) return 0;
  const pod = c === OPEN_BRACKET ? podEnd(t, from, to) : from;
  return timeEnd(t, pod, to) - from;
}

// Where "[pod/NAME] " (any characters but "]" in the name) or "[NAMESPACE/POD] " from `from` ends,
// or `from`. Each form can end only at its first "]", so nothing is tried twice.
function podEnd(t, from, to) {
  if (t.startsWith('[pod/', from) && from + 5 <= to) {
    let close = from + 5;
    while (close < to && t.charCodeAt(close) !== CLOSE_BRACKET) close++;
    if (close > from + 5 && close < to && isSpaceCode(codeIn(t, close + 1, to))) return close + 2;
  }
  const slash = podNameEnd(t, from + 1, to);
  if (slash === from + 1 || codeIn(t, slash, to) !== SLASH) return from;
  const close = podNameEnd(t, slash + 1, to);
  if (close === slash + 1 || codeIn(t, close, to) !== CLOSE_BRACKET || !isSpaceCode(codeIn(t, close + 1, to))) return from;
  return close + 2;
}

function podNameEnd(t, i, to) {
  while (isPodNameCode(codeIn(t, i, to))) i++;
  return i;
}

// "dddd-dd-ddTdd:dd:dd": 'd' a digit, anything else itself.
const TIME_SHAPE = 'dddd-dd-ddTdd:dd:dd';

// Where a `--timestamps` time ("T", seconds, an optional fraction and a zone, then white space)
// from i ends, or i.
function timeEnd(t, i, to) {
  for (let k = 0; k < TIME_SHAPE.length; k++) {
    const c = codeIn(t, i + k, to);
    if (TIME_SHAPE.charCodeAt(k) === 0x64 ? !isDigitCode(c) : c !== TIME_SHAPE.charCodeAt(k)) return i;
  }
  let j = i + TIME_SHAPE.length;
  if (codeIn(t, j, to) === 0x2e && isDigitCode(codeIn(t, j + 1, to))) {
    j += 2;
    while (isDigitCode(codeIn(t, j, to))) j++;
  }
  const zone = codeIn(t, j, to);
  if (zone === 0x5a) {
    j++;
  } else if (zone === 0x2b || zone === 0x2d) {
    if (!isDigitCode(codeIn(t, j + 1, to)) || !isDigitCode(codeIn(t, j + 2, to))) return i;
    j += codeIn(t, j + 3, to) === 0x3a ? 4 : 3;
    if (!isDigitCode(codeIn(t, j, to)) || !isDigitCode(codeIn(t, j + 1, to))) return i;
    j += 2;
  } else {
    return i;
  }
  return isSpaceCode(codeIn(t, j, to)) ? j + 1 : i;
}

// The level words by their first character. Most lines that have a level begin with it once
// their prefix is stripped.
const LEADING_WORDS = new Map();
for (const word of Object.keys(WORD_LV)) {
  const c = word.charCodeAt(0);
  if (!LEADING_WORDS.has(c)) LEADING_WORDS.set(c, []);
  LEADING_WORDS.get(c).push(word);
}

// The level of a level word at `at` (the leftmost match of WORD_RE there is), or −1.
export function leadingWordLevelIn(t, at, to) {
  const words = LEADING_WORDS.get(codeIn(t, at, to));
  if (words === undefined) return -1;
  for (const word of words) {
    const end = at + word.length;
    if (end > to || !t.startsWith(word, at)) continue;
    if (end === to || endsWord(t.charCodeAt(end))) return WORD_LV[word];
  }
  return -1;
}

// What may follow a level word in WORD_RE: white space, "]", ")", ":", "|", ">" or ",".
function endsWord(c) {
  return c === 0x5d || c === 0x29 || c === 0x3a || c === 0x7c || c === 0x3e || c === 0x2c || isSpaceCode(c);
}

// False when DEFAULT_CONT_RE cannot match from `at`: each of its forms begins with white space, a
// dot, or a run of word characters and "$" ("at", "Caused", "Suppressed") that is a word of its
// own only for those three, else must go on with a dot (a class name).
export function mayContinueByDefaultIn(t, at, to) {
  const c = codeIn(t, at, to);
  if (c === 0x2e || isSpaceCode(c)) return true;
  if (!isWordCode(c)) return false;
  if (c === 0x61 || c === 0x43 || c === 0x53) return true;
  let i = at + 1;
  while (isWordCode(codeIn(t, i, to))) i++;
  return codeIn(t, i, to) === 0x2e;
}

// Whether DEFAULT_CONT_RE matches [at, to) of a joined text, where the line ends at a line feed or
// the text's end and holds no line feed of its own.
export function continuesByDefaultIn(t, at, to) {
  if (!mayContinueByDefaultIn(t, at, to)) return false;
  DEFAULT_CONT_IN_TEXT.lastIndex = at;
  return DEFAULT_CONT_IN_TEXT.test(t);
}
