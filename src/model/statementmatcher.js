// A linear stand-in for the built-in "SQL statement" highlight pattern. As an expression,
// `\b(?:select|…)\b.*?\b(?:from|…)\b` is retried at every statement word of a row that has no
// closing word after it, and each retry scans to the row's end: a row of 700 "select" costs
// 700 scans. The stand-in finds the same matches with three searches that each only move forward:
// the next statement word, the next closing word after it and the next line break. When no closing
// word follows a statement word before the line break, none follows any later statement word
// before it either (the dot stops at the break), so the search goes on past the break.

const OPENING = String.raw`\b(?:select|insert into|update|delete from)\b`;
const CLOSING = String.raw`\b(?:from|values|set|where)\b`;
// What "." does not match.
const LINE_BREAK = /[\n\r\u2028\u2029]/g;

export const STATEMENT_PATTERN = OPENING + '.*?' + CLOSING;

// A forward search whose last answer is kept: the first match at or after `from` is also the first
// at or after any later position up to where it lies.
function forwardSearch(re) {
  let askedFrom = -1;
  let foundAt = -1;
  let foundEnd = -1;
  let text = null;
  return {
    reset(t) {
      text = t;
      askedFrom = -1;
    },
    // Start of the first match at or after i, or −1; `end` then holds where it ends.
    at(i) {
      const known = askedFrom >= 0 && i >= askedFrom && (foundAt < 0 || i <= foundAt);
      if (!known) {
        re.lastIndex = i;
        const m = re.exec(text);
        foundAt = m ? m.index : -1;
        foundEnd = m ? m.index + m[0].length : -1;
        askedFrom = i;
      }
      return foundAt;
    },
    get end() {
      return foundEnd;
    },
  };
}

// Something the match walk can use in place of the global expression: `exec` from `lastIndex`
// gives the same match as the expression with these flags would.
class StatementMatcher {
  constructor(flags) {
    this.flags = flags;
    this.source = STATEMENT_PATTERN;
    this.global = true;
    this.unicode = flags.includes('u');
    this.ignoreCase = flags.includes('i');
    this.lastIndex = 0;
    this.opening = new RegExp(OPENING, flags);
    this.closing = forwardSearch(new RegExp(CLOSING, flags));
    this.lineBreak = forwardSearch(new RegExp(LINE_BREAK.source, 'g'));
    this.text = null;
  }

  exec(text) {
    if (text !== this.text) {
      this.text = text;
      this.closing.reset(text);
      this.lineBreak.reset(text);
    }
    let from = this.lastIndex;
    while (from <= text.length) {
      this.opening.lastIndex = from;
      const open = this.opening.exec(text);
      if (!open) break;
      const after = open.index + open[0].length;
      const close = this.closing.at(after);
      const lineBreak = this.lineBreak.at(after);
      if (close >= 0 && (lineBreak < 0 || close < lineBreak)) {
        const m = [text.slice(open.index, this.closing.end)];
        m.index = open.index;
        this.lastIndex = this.closing.end;
        return m;
      }
      if (lineBreak < 0) break;
      from = lineBreak + 1;
    }
    this.lastIndex = 0;
    return null;
  }
}

// The stand-in for a pattern text and flags, or null when the pattern is another one.
export function linearStandIn(source, flags) {
  return source === STATEMENT_PATTERN && flags.includes('g') ? new StatementMatcher(flags) : null;
}
