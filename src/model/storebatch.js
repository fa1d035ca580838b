// A batch of lines in the form the log store keeps: `text`, the lines joined by LF, with the places
// of the lines kept apart left empty; `apart`, those lines (each with a character above U+00FF,
// which would make the whole joined text two bytes a character, or an LF of its own); `apartAt`,
// their indices, ascending; `count`, the number of lines. The shell's host script builds the same
// shape from what the native side sends. No DOM.

const SET_APART_RE = /[\n\u0100-\uffff]/;
const NO_LINES = Object.freeze({ text: '', count: 0, apart: [], apartAt: [] });

function lineString(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

// The batch of an array of line texts; anything that is not a string is read as its text ('' for
// null and undefined).
export function joinLines(lines) {
  if (lines.length === 0) return NO_LINES;
  const parts = new Array(lines.length);
  const apart = [];
  const apartAt = [];
  for (let i = 0; i < lines.length; i++) {
    const t = lineString(lines[i]);
    if (SET_APART_RE.test(t)) {
      apart.push(t);
      apartAt.push(i);
      parts[i] = '';
    } else {
      parts[i] = t;
    }
  }
  return { text: parts.join('\n'), count: lines.length, apart, apartAt };
}

// The number of lines in a joined text: one more than its LFs.
export function countLines(text) {
  let n = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

// A batch from what a caller hands the store: an array of texts, or a batch of the shape above
// (its count taken from its text, its apart lines only where they have a place in it). Null
// when it holds no lines.
export function toBatch(lines) {
  if (Array.isArray(lines)) return lines.length === 0 ? null : joinLines(lines);
  if (!lines || typeof lines !== 'object' || typeof lines.text !== 'string' || !(lines.count > 0)) return null;
  const text = lines.text;
  const count = countLines(text);
  const given = Array.isArray(lines.apart) ? lines.apart : [];
  const at = Array.isArray(lines.apartAt) ? lines.apartAt : [];
  const apart = [];
  const apartAt = [];
  for (let i = 0; i < at.length && i < given.length; i++) {
    const k = at[i];
    if (Number.isInteger(k) && k >= 0 && k < count && (apartAt.length === 0 || k > apartAt[apartAt.length - 1])) {
      apart.push(lineString(given[i]));
      apartAt.push(k);
    }
  }
  return { text, count, apart, apartAt };
}

// Reads a batch's lines one after the other without cutting them out: after `advance()`, `start`
// and `end` say where the line lies in the joined text.
export class LineCursor {
  constructor(batch) {
    this._batch = batch;
    this._pos = batch.from ?? 0;
    this._index = 0;
    this._apart = 0;
    this._nextApart = batch.apartAt.length > 0 ? batch.apartAt[0] : -1;
    this.start = 0;
    this.end = 0;
  }

  // Moves on to the next line; returns its own string when it was kept apart, else null.
  advance() {
    const { text, apart, apartAt } = this._batch;
    const start = this._pos;
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    this.start = start;
    this.end = end;
    this._pos = end + 1;
    if (this._index++ !== this._nextApart) return null;
    const own = apart[this._apart];
    this._nextApart = ++this._apart < apartAt.length ? apartAt[this._apart] : -1;
    return own;
  }
}

// The batch's lines as an array of strings.
export function batchLines(batch) {
  const lines = batch.count === 0 ? [] : batch.text.split('\n');
  for (let i = 0; i < batch.apartAt.length; i++) lines[batch.apartAt[i]] = batch.apart[i];
  return lines;
}
