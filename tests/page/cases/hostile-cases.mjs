// Lines built to hurt: a JSON value nested deeper than the engine can write out, a class name
// rule on rows that used to cost a pass per dot, and JSON too deep to lay out. Run by node and by
// the product's engine, whose stack depth differs.
import { DEEP_JSON } from './presets-cases.mjs';

// What the "Exception class" rule matched before it was made linear, as the reference.
const CLASS_RULE_BEFORE = String.raw`\b(?:[a-z][\w$]*\.)+[A-Z][\w$]*(?:Exception|Error|Throwable)\b`;

const CLASS_LINES = [
  'java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist',
  'Caused by: psdi.util.MXSystemException: BMXAA4214E - An unknown error has occurred.',
  'Foo.bar.BazException', 'Ab.c.DException', 'x$a.BException', 'X$a.BException', 'a$Xb.c.DException',
  'com.acme.Outer$InnerError', 'java.lang.Throwable', 'a.'.repeat(50) + 'Error', 'a.'.repeat(50), 'no.match.here',
  'x.AError.b.CException', '1a.BException', 'java.io.IOException;java.lang.RuntimeException at x.y.ZError',
  'x.A$bError$c.DException', '(org.x.YError)', 'a.b.cException', 'a..BException',
];

export function hostileResults({ LogStore, presets, rules, jsonlayout }) {
  const walk = (re, text) => {
    const out = [];
    rules.forEachMatch(re, text, (s, e) => out.push(text.slice(s, e)));
    return out;
  };
  const classRule = presets.defaultRules().find((r) => r.name === 'Exception class');
  const now = rules.compilePattern(classRule).re;
  const before = new RegExp(CLASS_RULE_BEFORE, 'gu');
  const nested = (depth) => JSON.parse('['.repeat(depth) + ']'.repeat(depth));
  const cases = [
    ['JSON mode keeps a batch whole around a line too deep to write out', () => {
      const store = new LogStore({ json: true });
      const { added } = store.append(0, ['{"msg":"first"}', DEEP_JSON, '{"msg":"last"}'], null);
      return [added, store.size, store.text(0), store.text(1) === DEEP_JSON, store.text(2)];
    }, [3, 3, 'first', true, 'last']],
    ['the class name rule matches what it matched before', () => CLASS_LINES
      .filter((line) => JSON.stringify(walk(now, line)) !== JSON.stringify(walk(before, line))), []],
    ['the class name rule still finds class names', () => walk(now, CLASS_LINES[0]).concat(walk(now, CLASS_LINES[2])),
      ['java.sql.SQLSyntaxErrorException', 'bar.BazException']],
    ['a rule saved with the class-name pattern of before reads with the new one', () => {
      const saved = rules.normalizeRules([{ pattern: CLASS_RULE_BEFORE, regex: true }, { pattern: CLASS_RULE_BEFORE, regex: false }]);
      return [saved[0].pattern === classRule.pattern, saved[1].pattern === CLASS_RULE_BEFORE];
    }, [true, true]],
    ['JSON within the layout bounds is laid out', () => [jsonlayout.jsonLayoutLimit({ a: [1, { b: 'x' }] }), jsonlayout.jsonLayoutLimit(nested(jsonlayout.MAX_LAYOUT_DEPTH))], [null, null]],
    ['JSON nested too deeply is not laid out', () => jsonlayout.jsonLayoutLimit(nested(10000)) !== null, true],
    ['JSON whose indented text would be too long is not laid out', () => jsonlayout.jsonLayoutLimit(Array.from({ length: 3000 }, () => 'x'.repeat(1000))) !== null, true],
  ];
  return cases.map(([name, run, want]) => ({ suite: 'hostile lines', name, got: run(), want }));
}

// What the "SQL statement" rule is, as an expression: its matches are the reference for the
// stand-in that finds them in linear time.
const STATEMENT_RULE = String.raw`\b(?:select|insert into|update|delete from)\b.*?\b(?:from|values|set|where)\b`;

const STATEMENT_LINES = [
  "select * from workorder where status = 'APPR'", 'UPDATE t SET a = 1 WHERE b', 'insert into t values (1)',
  'delete from t where x', 'select a, b', 'select\nfrom', 'select\rx from y', 'select\u2028from select x from', 'selectfrom x',
  'xselect from', 'select fromage from', 'select _from from', 'select $from', 'ſelect a from b', 'SELECT a FROM b',
  'select a update b set c', 'insert  into t values', 'insert into', 'delete fromfrom from', 'select 😀 from', 'select \ud800 from',
  'select '.repeat(40), 'select '.repeat(30) + 'from', 'select\n'.repeat(20) + 'select from', 'é select éfrom from',
];

const STATEMENT_WORDS = ['select', 'SELECT', 'Select', 'ſelect', 'insert into', 'insert', 'into', 'update', 'delete from', 'delete',
  'from', 'FROM', 'values', 'set', 'where', 'fromage', 'x', '_', '$', 'é', '😀', '\ud800', '\n', '\r', '\u2028', '\u2029', 'K', '1'];
const STATEMENT_GAPS = ['', ' ', ' ', '  ', '.', '(', '\t', '\n', 'é', '_'];

function generatedStatements(count) {
  let state = 5;
  const rnd = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  return Array.from({ length: count }, () => {
    let text = '';
    for (let k = rnd(12); k >= 0; k--) text += STATEMENT_GAPS[rnd(STATEMENT_GAPS.length)] + STATEMENT_WORDS[rnd(STATEMENT_WORDS.length)];
    return text;
  });
}

// The comparisons walk thousands of lines in one turn of the event loop: on the real clock a loaded
// machine makes the rule's guard switch it off part way, and the walks differ for that alone. They
// run on a clock that stands still, since what they compare is what matches, not how long it takes.
export function statementResults({ presets, rules, statementmatcher, patternguard }) {
  patternguard.setGuardClock(() => 0);
  try {
    return statementCases({ presets, rules, statementmatcher });
  } finally {
    patternguard.setGuardClock(null);
  }
}

function statementCases({ presets, rules, statementmatcher }) {
  const walk = (re, text) => {
    const out = [];
    rules.forEachMatch(re, text, (s, e) => out.push([s, e]));
    return JSON.stringify(out);
  };
  const rule = presets.defaultRules().find((r) => r.name === 'SQL statement');
  const lines = STATEMENT_LINES.concat(generatedStatements(3000));
  const differ = (walker, flags) => lines.filter((line) => walk(walker, line) !== walk(new RegExp(STATEMENT_RULE, flags), line));
  // As shipped (without case, Unicode mode), with case, and in the plain mode a pattern may fall back to.
  const cases = [
    ['the SQL statement rule is the expression it stands in for', () => rule.pattern === STATEMENT_RULE, true],
    ['the SQL statement rule walks with its stand-in', () => rules.compilePattern(rule).re instanceof RegExp, false],
    ...[false, true].map((caseSensitive) => [`the SQL statement rule matches what the expression matches (case ${caseSensitive ? 'kept' : 'ignored'})`,
      () => differ(rules.compilePattern({ ...rule, caseSensitive }).re, caseSensitive ? 'gu' : 'giu'), []]),
    ...['g', 'gi'].map((flags) => [`the SQL statement stand-in matches what the expression matches (${flags})`,
      () => differ(statementmatcher.linearStandIn(STATEMENT_RULE, flags), flags), []]),
  ];
  return cases.map(([name, run, want]) => ({ suite: 'hostile lines', name, got: run(), want }));
}
