// Keeps user patterns from freezing the page. The script engine cannot interrupt a regular
// expression once it runs, so the guard works in two steps:
// - before a pattern is used, expressions whose shape makes the engine backtrack exponentially
//   (a repetition of a part that itself repeats over the same characters, as in (a+)+, (.*)* or
//   (\w+\s?)*) are refused with a message;
// - while a pattern runs, the time it takes within one turn of the page's event loop is counted;
//   one that takes more than TURN_BUDGET_MS is switched off for the session and its listeners
//   are told, so the page can say which rule, filter or search it was.
// Neither step can stop a single call that is already running; the first keeps the known
// catastrophic shapes from ever running, the second keeps a slow pattern from running again.

export const TURN_BUDGET_MS = 300;

const realNow = globalThis.performance ? () => performance.now() : () => Date.now();
let now = realNow;
const tripped = new Set();
const listeners = new Set();
// The turn is numbered; each guard keeps the time it spent in the turn of that number.
const turn = { id: 0, resetQueued: false };

// For tests: a clock of their own; null restores the real one.
export function setGuardClock(fn) {
  now = fn ?? realNow;
}

// For tests: forgets every switched-off pattern and the time counted in this turn.
export function resetGuard() {
  tripped.clear();
  turn.id++;
}

export function patternKey(source, flags) {
  return flags.replace(/[gu]/g, '') + '/' + source;
}

export function isTripped(key) {
  return tripped.has(key);
}

// fn(key, source) is called once when a pattern is switched off; returns a function that removes it.
export function onPatternTripped(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export const TRIPPED_MESSAGE = 'This expression took too long on a line and is switched off for this session';

// The guard of one compiled pattern: `off()` tells whether it is switched off, `start()` reads the
// clock and `stop(started)` counts the time since then in the current turn; `run(fn, off)` wraps
// the three around fn().
export function guardFor(key, source) {
  const g = { key, source, turn: -1, spent: 0 };
  g.off = () => tripped.size > 0 && tripped.has(key);
  g.start = () => now();
  g.stop = (started) => account(g, now() - started);
  g.run = (fn, off) => {
    if (g.off()) return off;
    const started = now();
    try {
      return fn();
    } finally {
      account(g, now() - started);
    }
  };
  return g;
}

function account(g, ms) {
  if (g.turn !== turn.id) {
    g.turn = turn.id;
    g.spent = 0;
  }
  g.spent += ms;
  if (!turn.resetQueued) {
    turn.resetQueued = true;
    // Promise callbacks run once the current synchronous work (a repaint, a slice of a rebuild)
    // is done.
    Promise.resolve().then(() => {
      turn.resetQueued = false;
      turn.id++;
    });
  }
  if (g.spent > TURN_BUDGET_MS && !tripped.has(g.key)) trip(g.key, g.source);
}

function trip(key, source) {
  tripped.add(key);
  for (const fn of [...listeners]) {
    try {
      fn(key, source);
    } catch (e) {
      console.error(e);
    }
  }
}

// ---------------------------------------------------------------- the shape check

// Characters that stand for the ones a line holds: every ASCII character and a few beyond.
const SAMPLES = [...Array.from({ length: 128 }, (_, i) => String.fromCharCode(i)), 'é', 'ß', 'Ж', '中', '\u00a0', '\u2028'];

// Why the expression must not run, or null. `flags` are the ones it is compiled with.
export function riskyPatternReason(source, flags) {
  let tree;
  try {
    tree = new Parser(source).parse();
  } catch {
    return null; // a shape this reader does not know; the time guard still applies
  }
  const bad = findNestedRepeat(tree, flags.replace(/[gy]/g, ''));
  if (!bad) return null;
  return `This expression can take too long on some lines: ${bad} repeats a part that itself repeats over the same characters. Write it without the nested repetition`;
}

// A node is { kind: 'alt', alts: [[term…]…] } for a group's body; a term is
// { src, min, max, group? } where src is the atom's source and group its body when it is a group.
class Parser {
  constructor(src) {
    this.s = src;
    this.i = 0;
  }

  parse() {
    const body = this.alternatives();
    if (this.i !== this.s.length) throw new Error('unbalanced');
    return body;
  }

  alternatives() {
    const alts = [this.sequence()];
    while (this.s[this.i] === '|') {
      this.i++;
      alts.push(this.sequence());
    }
    return { kind: 'alt', alts };
  }

  sequence() {
    const terms = [];
    while (this.i < this.s.length && this.s[this.i] !== '|' && this.s[this.i] !== ')') {
      const start = this.i;
      const atom = this.atom();
      const src = this.s.slice(start, this.i);
      const q = this.quantifier();
      terms.push({ src, text: this.s.slice(start, this.i), group: atom.group, look: atom.look, ...q });
    }
    return terms;
  }

  atom() {
    const c = this.s[this.i];
    if (c === '(') return this.group();
    if (c === '[') {
      this.skipClass();
      return {};
    }
    if (c === '\\') {
      this.i += this.s[this.i + 1] === 'u' && this.s[this.i + 2] === '{' ? this.s.indexOf('}', this.i) + 1 - this.i : 2;
      return /[bB]/.test(this.s[this.i - 1]) && this.s[this.i - 2] === '\\' ? { look: true } : {};
    }
    this.i++;
    return c === '^' || c === '$' ? { look: true } : {};
  }

  group() {
    this.i++;
    let look = false;
    if (this.s[this.i] === '?') {
      const head = this.s.slice(this.i, this.i + 3);
      look = head.startsWith('?=') || head.startsWith('?!') || head === '?<=' || head === '?<!';
      if (head.startsWith('?<') && !look) this.i = this.s.indexOf('>', this.i) + 1;
      else this.i += head.startsWith('?<') ? 3 : 2;
    }
    const body = this.alternatives();
    if (this.s[this.i] !== ')') throw new Error('unbalanced');
    this.i++;
    return { group: body, look };
  }

  skipClass() {
    this.i++;
    if (this.s[this.i] === '^') this.i++;
    if (this.s[this.i] === ']') this.i++;
    while (this.i < this.s.length && this.s[this.i] !== ']') this.i += this.s[this.i] === '\\' ? 2 : 1;
    if (this.i >= this.s.length) throw new Error('unbalanced');
    this.i++;
  }

  quantifier() {
    const c = this.s[this.i];
    let q = { min: 1, max: 1 };
    if (c === '*') q = { min: 0, max: Infinity };
    else if (c === '+') q = { min: 1, max: Infinity };
    else if (c === '?') q = { min: 0, max: 1 };
    else if (c === '{') {
      const m = /^\{(\d+)(,(\d*))?\}/.exec(this.s.slice(this.i));
      if (!m) return q;
      const min = Number(m[1]);
      q = { min, max: m[2] === undefined ? min : m[3] === '' ? Infinity : Number(m[3]) };
      this.i += m[0].length - 1;
    } else {
      return q;
    }
    this.i++;
    if (this.s[this.i] === '?') this.i++;
    return q;
  }
}

// The first repeated group (as its source) in which a repeated part can take the same
// characters in more than one way, or null.
function findNestedRepeat(body, flags) {
  for (const seq of body.alts) {
    for (const t of seq) {
      if (!t.group || t.look) continue;
      if (t.max === Infinity && groupIsAmbiguous(t.group, flags)) return t.text;
      const inner = findNestedRepeat(t.group, flags);
      if (inner) return inner;
    }
  }
  return null;
}

// In a body that repeats without bound: some alternative holds a part that repeats without bound
// and no required part beside it that takes none of its characters (which would mark where each
// round ends).
function groupIsAmbiguous(body, flags) {
  return body.alts.some((seq) => seq.some((t, k) => {
    if (t.look || !repeatsInside(t)) return false;
    const own = charsOf(t, flags);
    return !seq.some((other, j) => j !== k && !other.look && other.min > 0 && disjoint(charsOf(other, flags), own));
  }));
}

function repeatsInside(t) {
  if (t.max === Infinity) return true;
  return !!t.group && t.group.alts.some((seq) => seq.some((u) => !u.look && repeatsInside(u)));
}

// The sample characters a term can take, as a set of indices into SAMPLES.
function charsOf(t, flags) {
  const out = new Set();
  const atoms = t.group ? leafAtoms(t.group) : [t.src];
  for (const src of atoms) {
    let re;
    try {
      re = new RegExp(`^(?:${src})$`, flags);
    } catch {
      SAMPLES.forEach((_, i) => out.add(i));
      continue;
    }
    SAMPLES.forEach((c, i) => {
      if (re.test(c)) out.add(i);
    });
  }
  return out;
}

function leafAtoms(body) {
  const out = [];
  for (const seq of body.alts) {
    for (const t of seq) {
      if (t.look) continue;
      if (t.group) out.push(...leafAtoms(t.group));
      else out.push(t.src);
    }
  }
  return out;
}

function disjoint(a, b) {
  for (const x of a) if (b.has(x)) return false;
  return true;
}
