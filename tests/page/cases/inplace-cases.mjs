// A plain pattern tested where a line lies in its batch's joined text, against the same filter's
// test of the line's own string: lines at the text's ends, empty ones, patterns that would reach
// into the next line, and the case folding of characters where engines and lower-casing part
// ways. Each line is one entry, tested in order, backwards and back and forth, twice, and with
// the lines in two texts taking turns, so that what the test remembers of its last search is
// checked in every direction. Shared by node's test runner and the JavaScriptCore case runner.

const NARROW = ['INFO pool-3 ab', 'ab', '', 'a', 'b ab', 'Ab', 'zzz', 'aab', 'b', '\u00c4B \u00e4b \u00e9', 'ends in ab'];
const TEXTS = [
  ['one byte a character', NARROW],
  ['with the characters that lower-case to ASCII', [...NARROW, '\u212a', '\u0130', 'k i']],
  ['with a Greek mu beside the micro sign', [...NARROW, '\u03bc', '\u00b5']],
];
// [pattern, case-sensitive]
const PATTERNS = [
  ['ab'], ['ab', true], ['AB'], ['b a', true], ['b\na'], ['b\na', true], ['\u00e4b'], ['\u00c4B', true], ['\u212a'], ['k'], ['i'],
  ['\u00b5'], ['pool-3', true], ['ends in ab', true],
];

function orders(n) {
  const up = [...Array(n).keys()];
  return [
    ['in order', up],
    ['backwards', [...up].reverse()],
    ['back and forth', up.flatMap((i) => [i, (i * 7) % n, i])],
  ];
}

// Each joined text's number, which no other is ever given.
let textKeys = 0;

// Each line of `lines` handed to the filter where it lies in a joined text, in `order`: all the
// lines in one text, or in `split` texts of alternate lines.
function testedInPlace(cf, lines, order, split = 1) {
  const place = [];
  const parts = Array.from({ length: split }, () => []);
  lines.forEach((l, i) => {
    const part = parts[i % split];
    const start = part.reduce((at, p) => at + p.length + 1, 0);
    part.push(l);
    place.push({ part: i % split, start, end: start + l.length });
  });
  const texts = parts.map((p) => p.join('\n'));
  const keys = texts.map(() => ++textKeys);
  return order.map((i) => {
    const { part, start, end } = place[i];
    const one = { length: 1, piece: () => texts[part], pieceKey: () => keys[part], start: () => start, end: () => end, text: () => lines[i] };
    return cf.matchLines(one, 5, null);
  });
}

export function inPlaceResults({ compileFilter }) {
  const results = [];
  for (const [textName, lines] of TEXTS) {
    for (const [pattern, caseSensitive = false] of PATTERNS) {
      const name = `${textName}: ${JSON.stringify(pattern)}${caseSensitive ? ', case-sensitive' : ''}`;
      for (const [orderName, order] of orders(lines.length)) {
        const cf = compileFilter({ includes: [{ pattern, regex: false, caseSensitive }] });
        const alone = order.map((i) => cf.match([lines[i]], 5, null));
        const twice = [...testedInPlace(cf, lines, order), ...testedInPlace(cf, lines, order)];
        results.push({ suite: 'plain patterns in place', name: `${name}, ${orderName}`, got: twice, want: [...alone, ...alone] });
        const split = testedInPlace(cf, lines, order, 2);
        results.push({ suite: 'plain patterns in place', name: `${name}, ${orderName}, in two texts`, got: split, want: alone });
      }
    }
  }
  return results;
}
