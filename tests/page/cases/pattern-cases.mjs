// The cases where the script engine matters (regular-expression modes and syntax, case folding,
// surrogate pairs, escaping, the built-in rules on sample lines), as one table that node's test
// runner and the product's engine both run. Error texts differ between engines: they are
// compared only with the same engine's own message.

const TAGS = /<\/?(?:mark|span)\b[^>]*>/g;
const OUR_TAG = /^<(?:\/mark|\/span|mark|mark class="cur"|span class="tsel"|span class="trunc"|span style="[^"<>]*")>$/;

export const HOSTILE = '<img src=x onerror=alert(1)> & "quoted" \'single\'';

function messageOf(source, flags) {
  try {
    new RegExp(source, flags);
    return null;
  } catch (e) {
    return e.message;
  }
}

function builtinSources(presets) {
  const sources = [
    presets.PREFIX_RE, presets.POD_PREFIX_RE, presets.WAS_RE, presets.JSON_LV_RE, presets.WORD_RE, presets.MSGID_RE,
    presets.WAS_TS_RE, presets.ISO_TS_RE, presets.MAXIMO_TS_RE, presets.JSON_TS_RE,
  ].map((re) => re.source);
  sources.push(presets.DEFAULT_CONT_RE);
  for (const r of presets.defaultRules()) sources.push(r.pattern);
  for (const p of presets.builtinFilterPresets()) for (const i of [...p.includes, ...p.excludes]) if (i.regex) sources.push(i.pattern);
  return sources;
}

export function patternResults({ rules, linerender, presets }) {
  const { compilePattern, forEachMatch, compileRules, compileFilter } = rules;
  const { renderLine, colToIndex, wrapRows, wrapIndexAt } = linerender;
  const walk = (re, text) => {
    const out = [];
    forEachMatch(re, text, (s, e) => out.push([s, e]));
    return out;
  };
  const defaults = compileRules(presets.defaultRules());
  const styleOf = (name) => defaults.styles[presets.defaultRules().filter((r) => r.scope !== 'line').findIndex((r) => r.name === name) + 1];
  const paints = (text, name, part) => renderLine(text, defaults, null, null, null).html.includes(`<span style="${styleOf(name)}">${part}</span>`);
  const POD = '[pod/inst1-masdev-all-6c9f/inst1-masdev-all] 2026-11-05T10:12:04.120Z WARN  x';
  const SHORT_POD = '[pod/x-1/c] 2026-11-05T10:12:04.120Z WARN x';
  const WAS = '[11/5/26 10:12:01:345 GMT] 0000004e SystemOut     O [ERROR] BMXAA6713E - failed';
  const FRAME = '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:509)';

  const cases = [
    ['every built-in expression compiles with and without Unicode mode',
      () => builtinSources(presets).filter((s) => messageOf(s, 'giu') !== null || messageOf(s, 'gi') !== null), []],
    ['an expression only the plain mode accepts compiles without Unicode mode', () => {
      const cp = compilePattern({ pattern: '[\\w-\\d]', regex: true });
      return { error: cp.error, unicode: cp.re.flags.includes('u'), dash: cp.test('-') };
    }, { error: null, unicode: false, dash: true }],
    ['an expression both modes reject never matches and carries the Unicode-mode message', () => {
      const cp = compilePattern({ pattern: '(', regex: true });
      return { re: cp.re, test: cp.test('('), error: cp.error === messageOf('(', 'giu') && cp.error !== null };
    }, { re: null, test: false, error: true }],
    ['Unicode property classes', () => compilePattern({ pattern: '^\\p{L}+$', regex: true }).test('Grüße'), true],
    ['lookbehind', () => [compilePattern({ pattern: '(?<=id=)\\d+', regex: true }).test('id=42'),
      compilePattern({ pattern: '(?<=id=)\\d+', regex: true }).test('x=42')], [true, false]],
    ['case-insensitive patterns fold the Kelvin sign', () => [compilePattern({ pattern: 'k', regex: true }).test('\u212A'),
      compilePattern({ pattern: 'k', regex: false }).test('\u212A')], [true, true]],
    // Plain text is compared lower-cased, and a dotted capital I lower-cases to "i" and a dot.
    ['a plain pattern finds the i of a dotted capital I', () => [compilePattern({ pattern: 'I', regex: false }).test('İ'),
      compilePattern({ pattern: 'xİ', regex: false }).test('Xİ')], [true, true]],
    // The folding search and lower-casing agree whatever stands around the two characters that
    // lower-case to ASCII letters, and a line with one of them elsewhere is still searched.
    ['a plain pattern without case agrees with lower-casing around İ and the Kelvin sign', () => {
      const lines = ['İ then ink', 'ink then İ', 'K', 'Kİ', 'no match İ', 'WORK', 'wor\u212A', 'x\u212Ay', 'i\u0307', 'ﬁ', 'ǅ', 'plain'];
      return ['ink', 'k', 'i', 'wor', 'work', 'ki', 'fi'].map((pattern) => {
        const test = compilePattern({ pattern, regex: false }).test;
        return lines.filter((t) => test(t) !== t.toLowerCase().includes(pattern)).join('|');
      });
    }, ['', '', '', '', '', '', '']],
    // Case-insensitive expressions may run without the Unicode flag where that cannot change the
    // answer: every pattern here answers as the plain Unicode expression does on every line.
    ['a case-insensitive expression answers as in Unicode mode on any line', () => {
      const lines = ['ſtop', 'STOP', 'stop', '\u212Aey', 'key', 'KEY', 'a\u{1F600}b', 'a😀😀b', 'İs', 'ÿµß é', 'work_K', 'x \u00a0y',
        'aA', 'ab', 'a-b', '', 'WORKING ok', '\ud83d', 'k\u212A', 'sſ'];
      const patterns = ['stop', 'k', 's', '[a-z]+ing', '\\bwork\\b', '(a)\\1', '\\w+_k', 'x\\s+y', '^K', 'a.b', '[^a]b', 'a\\Wb', '(?<=a)b',
        'ſ', '\\u017f', '\\x41', '\\p{L}b', 'a*', '\\d{2}', 'st|ks', '(?:k|s)e?', '[k-s]+', '\\Bb', '(?<n>a)\\k<n>', 'A\\u{1F600}B', '[\\w]{3}', 'y$'];
      return patterns.map((pattern) => {
        const test = compilePattern({ pattern, regex: true }).test;
        const ref = new RegExp(pattern, 'iu');
        return lines.filter((t) => test(t) !== ref.test(t)).join('|');
      }).filter((misses) => misses !== '').length;
    }, 0],
    ['metacharacters as plain text match literally', () => {
      const cp = compilePattern({ pattern: 'a.b(c)', regex: false });
      return [cp.test('xa.b(c)y'), cp.test('axb(c)'), walk(cp.re, 'a.b(c) axb(c)')];
    }, [true, false, [[0, 6]]]],
    ['empty matches are skipped and the walk ends', () => walk(/\b/g, 'ab cd'), []],
    ['an empty match at a surrogate pair moves past it', () => walk(/x*/gu, '\u{1F600}x'), [[2, 3]]],
    ['a filter whose only include does not compile shows everything and reports it', () => {
      const cf = compileFilter({ includes: [{ pattern: '(', regex: true }] });
      return [cf.match(['anything'], 3, null), cf.errors.length];
    }, [true, 1]],
    ['hostile text renders as text', () => renderLine(HOSTILE, null, null, null, null).html,
      '&lt;img src=x onerror=alert(1)&gt; &amp; &quot;quoted&quot; \'single\''],
    ['hostile text stays text when painted, searched and selected', () => {
      const html = renderLine(HOSTILE, compileRules([{ enabled: true, pattern: 'img', fg: '#ff0000' }, { enabled: true, pattern: 'alert', bg: '#00ff00' }]),
        compilePattern({ pattern: 'onerror' }), { start: 0, end: 4 }, { start: 2, end: Infinity }).html;
      return { strayTags: (html.match(TAGS) ?? []).filter((tag) => !OUR_TAG.test(tag)), strayMarkup: /[<>"]/.test(html.replace(TAGS, '')) };
    }, { strayTags: [], strayMarkup: false }],
    ['a pod prefix of more than 40 characters takes the pod rule', () => paints(POD, 'Pod prefix', '[pod/inst1-masdev-all-6c9f/inst1-masdev-all]'), true],
    ['the time behind it takes the timestamp rule', () => paints(POD, 'Leading timestamp', '2026-11-05T10:12:04.120Z'), true],
    ['a short pod prefix is taken for a bracketed time', () => paints(SHORT_POD, 'Leading timestamp', '[pod/x-1/c]'), true],
    ['an error message id', () => paints(WAS, 'Maximo / WAS error IDs', 'BMXAA6713E'), true],
    ['a level word', () => paints(WAS, 'Level ERROR', 'ERROR'), true],
    // Shapes that backtrack exponentially are refused before they run; shapes where a required
    // part marks where each round ends, bounded repeats and plain nesting are not.
    ['expressions that would freeze the page are refused, everywhere a pattern is used', () => {
      const refused = ['(a+)+$', '(.*)*timeout', '(\\w+\\s?)*timeout', '(a*b*)*c', '(?:x|y+)+z', '(\\d+,?)+$', '(a+a+)+b', '(?:[a-z]+\\d?)+!', '((ab)*)+c'];
      const kept = ['(\\w+\\s)*x', '(?:\\.[\\w$]+)+', '(?:[a-z][\\w$]*\\.)+X', '(?:\\d{1,3}\\.){3}', '(a+b+)+c', '(?:foo|bar)+', '[(+]+', '\\(+\\)', 'a+b*c+'];
      const refusedBy = (pattern) => {
        const cp = compilePattern({ pattern, regex: true });
        const filter = compileFilter({ includes: [{ pattern, regex: true }] });
        const compiled = compileRules([{ enabled: true, pattern, regex: true, fg: '#ff0000' }]);
        return [cp.re === null && /too long/.test(cp.error) && !cp.test('aaaa!'), filter.errors.length === 1, compiled.matchRules.length === 0];
      };
      return { refused: refused.filter((p) => refusedBy(p).some((x) => !x)), kept: kept.filter((p) => compilePattern({ pattern: p, regex: true }).error !== null) };
    }, { refused: [], kept: [] }],
    ['no built-in expression is refused by the guard', () => builtinSources(presets)
      .filter((s) => compilePattern({ pattern: s, regex: true }).error !== null || compilePattern({ pattern: s, regex: true, caseSensitive: true }).error !== null), []],
    ['the same text as plain text is never refused', () => compilePattern({ pattern: '(a+)+$', regex: false }).test('x(a+)+$'), true],
    // Characters that draw nothing or reorder the row are shown as their escapes, as text.
    ['control characters and bidirectional controls are shown as escapes', () => [
      'file \u202Etxt.exe', 'a\0b', '\x1b[31m', 'x\x7f\x85', 'r\rn', '\u2066iso\u2069', 'tab\tstays', 'é ß 中 \u{1F600}',
    ].map((t) => renderLine(t, null, null, null, null).html), [
      'file <span class="cc">\\u202E</span>txt.exe', 'a<span class="cc">\\x00</span>b', '<span class="cc">\\x1B</span>[31m',
      'x<span class="cc">\\x7F</span><span class="cc">\\x85</span>', 'r<span class="cc">\\x0D</span>n',
      '<span class="cc">\\u2066</span>iso<span class="cc">\\u2069</span>', 'tab\tstays', 'é ß 中 \u{1F600}']],
    ['an escape keeps its paint and selection', () => renderLine('a\0b', null, null, null, { start: 1, end: 2 }).html,
      'a<span class="tsel"><span class="cc">\\x00</span></span>b'],
    // [text, visual column, index]: a click maps by the cells each character draws.
    ['a click maps by what the row draws', () => [
      ['e\u0301e\u0301X', 1.4, 2], ['e\u0301e\u0301X', 1.6, 4], ['e\u0301e\u0301X', 0.6, 2],
      ['a\0b', 0.6, 1], ['a\0b', 2.9, 1], ['a\0b', 3.1, 2], ['a\0b', 5.6, 3],
      ['中文x', 1.1, 1], ['中文x', 3.1, 2], ['中文x', 4.6, 3],
      ['\u{1F600}x', 1.1, 2], ['\u{1F600}x', 0.9, 0], ['\u202Eab', 6.4, 1], ['\tx', 8.6, 2],
    ].filter(([t, v, want]) => colToIndex(t, v) !== want).map(([t, v]) => [t, v, colToIndex(t, v)]), []],
    ['wrapped rows count the cells drawn', () => [wrapRows('中'.repeat(10), 10), wrapRows('\0'.repeat(5), 10), wrapRows('e\u0301'.repeat(10), 10),
      wrapRows('a'.repeat(25), 10), wrapIndexAt('中'.repeat(10), 10, 1, 0.5), wrapIndexAt('\0'.repeat(5), 10, 1, 0)], [2, 3, 1, 3, 5, 2]],
    ['a stack frame dims its row', () => renderLine(FRAME, defaults, null, null, null).style, 'color:#7d8590;'],
  ];
  return cases.map(([name, run, want]) => ({ suite: 'patterns and rendering', name, got: run(), want }));
}
