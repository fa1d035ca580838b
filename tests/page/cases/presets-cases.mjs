// Case tables for the log-format knowledge. Plain data only, so that the same tables can be sent
// into the web view's engine and checked there. Times: { utc: ISO text } for an instant,
// { local: "YYYY-MM-DDTHH:MM:SS.mmm" } for a local date-time, null for no time.

import { FORMATS, formatNamed } from '../../../src/model/formats.js';

const sample = (format, i) => formatNamed(format).samples[i].text;
export const WAS_O = sample('WebSphere traditional', 0);
export const WAS_A = sample('WebSphere traditional', 1);
export const MAXIMO = sample('Maximo', 0);
export const POD = sample('pod log with time prefix', 0);
export const LIBERTY_JSON = sample('Liberty JSON', 0);

// Each format's sample lines with what the format's row says of them.
const sampleCases = (part) => FORMATS.flatMap((f) => f.samples.map((x) => [`${f.name} sample: ${x.about}`, x.text, x[part]]));

const was = (type, msg) => `[11/5/26 10:12:01:345 GMT] 0000004e SystemOut     ${type} ${msg}`;
const pad = (n) => 'x'.repeat(n);

export const levelCases = [
  ...sampleCases('level'),
  ['event type F', was('F', 'INFO x'), 5],
  ['event type E beats a later word', was('E', 'INFO x'), 5],
  ['event type W', was('W', 'x'), 4],
  ['event type I', was('I', 'x'), 3],
  ['event type C', was('C', 'x'), 2],
  ['event type D', was('D', 'x'), 2],
  ['event type >', was('>', 'x'), 1],
  ['event type <', was('<', 'x'), 1],
  ['event type 3', was('3', 'x'), 1],
  ['event type R goes on to the words', was('R', 'WARN disk'), 4],
  ['event type Z with nothing else', was('Z', 'x'), 0],
  ['event type 7 goes on to the words', was('7', 'INFO x'), 3],
  ['event type blank goes on to the message id', was(' ', 'SRVE0190W x'), 4],
  ['JSON level value', '{"level":"warn","msg":"x"}', 4],
  ['JSON key in any case', '{"LEVEL":"Info","msg":"x"}', 3],
  ['JSON dotted key is one name', '{"log.level":"debug","message":"m"}', 2],
  ['JSON letters that are no level word end detection', '{"level":"banana","message":"failed: ERROR x"}', 0],
  ['JSON numeric level falls through to the words', '{"level":30,"msg":"failed: ERROR x"}', 5],
  ['JSON level key beyond the head still counts', '{"message":"' + pad(400) + '","level":"error"}', 5],
  ['JSON level key only counts when the head begins with {', 'x {"level":"error"}', 0],
  ['level word after a bracket', '2026-11-05 10:00:00 [main] DEBUG com.x - y', 2],
  ['leftmost level word wins', 'INFO then ERROR', 3],
  ['level word between bars', 'x|WARN|y', 4],
  ['level word at the end of the text', 'something FINEST', 1],
  ['longer word is found by backtracking', 'INFORMATION: x', 3],
  ['ERR before a comma', 'ERR, x', 5],
  ['a longer word is no level word', 'ERRORS happened', 0],
  ['level words are case-sensitive', 'error happened', 0],
  ['level word ending exactly at character 200', pad(194) + ' ERROR and more', 5],
  ['level word ending past character 200', pad(195) + ' ERROR', 0],
  ['a word cut at character 200 is not a shorter word', pad(194) + ' ERRORS', 0],
  ['message id E', 'BMXAA1234E - failed', 5],
  ['message id I', 'CWWKZ0001I: app started', 3],
  ['message id W', 'x SRVE0190W y', 4],
  ...['CNTR', 'WSWS', 'JSPG', 'CHFW', 'TCPC', 'BMXAA', 'CWWKZ', 'SRVE', 'WSVR', 'DSRA', 'J2CA', 'SESN', 'TRAS', 'ADMN', 'WTRN', 'SECJ']
    .map((p) => [`message id with prefix ${p}, coloured or not`, `x ${p}1234W y`, 4]),
  ['an audit id gives no level', 'x BMXAA1234A y', 0],
  ...Object.entries({ 5: 'FATAL SEVERE ERROR ERR CRITICAL CRIT EMERG ALERT', 4: 'WARNING WARN', 3: 'INFO INFORMATION AUDIT NOTICE',
    2: 'DEBUG FINE CONFIG', 1: 'TRACE FINER FINEST VERBOSE' }).flatMap(([level, words]) => words.split(' ')
    .map((word) => [`level word ${word}`, `x [${word}] y`, Number(level)])),
  ['message id beyond the head', pad(300) + ' BMXAA1234E', 0],
  ['message id ending exactly at character 300', pad(289) + ' BMXAA1234E', 5],
  ['a longer token cut at character 300 is no message id', pad(289) + ' BMXAA1234EX', 0],
  ['WebSphere header beyond the head decides nothing', '[11/5/26 10:12:01:345 GMT] 0000004e ' + pad(300) + ' E x', 0],
  ['nothing recognised', 'hello world', 0],
  ['empty text', '', 0],
];

export const prefixCases = [
  ['pod prefix and time', '[pod/a-1/c] 2026-11-05T10:12:04.120Z WARN x', 'WARN x'],
  ['pair of lower-case names', '[ns-1/pod.a] hello', 'hello'],
  ['pair with capitals is no prefix', '[NS/Pod] hello', '[NS/Pod] hello'],
  ['time with Z', '2026-11-05T10:12:04Z x', 'x'],
  ['time with fraction and offset', '2026-11-05T10:12:04.5+01:00 x', 'x'],
  ['time with offset without colon', '2026-11-05T10:12:04+0100 x', 'x'],
  ['time without zone is no prefix', '2026-11-05T10:12:04 x', '2026-11-05T10:12:04 x'],
  ['pod prefix needs its blank', '[pod/x]hello', '[pod/x]hello'],
  ['empty text', '', ''],
];

export const timestampCases = [
  ...sampleCases('time'),
  ['ISO with Z', '2026-11-05T10:00:00.123Z x', { utc: '2026-11-05T10:00:00.123Z' }],
  ['ISO without zone is local', '2026-11-05 10:00:00,123 x', { local: '2026-11-05T10:00:00.123' }],
  ['ISO in summer without zone is local', '2026-07-05 10:00:00 x', { local: '2026-07-05T10:00:00.000' }],
  ['offset with colon', '2026-11-05T10:00:00+01:00 x', { utc: '2026-11-05T09:00:00.000Z' }],
  ['offset without colon', '2026-11-05T10:00:00+0100 x', { utc: '2026-11-05T09:00:00.000Z' }],
  ['negative offset with minutes', '2026-11-05T10:00:00-05:30 x', { utc: '2026-11-05T15:30:00.000Z' }],
  ['offset after one blank', '2026-11-05 10:00:00 +02:00 x', { utc: '2026-11-05T08:00:00.000Z' }],
  ['ISO without seconds', '2026-11-05 10:07 x', { local: '2026-11-05T10:07:00.000' }],
  ['zone CEST', '[11/5/26 10:00:00:000 CEST] 00000001 X I m', { utc: '2026-11-05T08:00:00.000Z' }],
  ['zone EST', '[11/5/26 10:00:00:000 EST] 00000001 X I m', { utc: '2026-11-05T15:00:00.000Z' }],
  ['unlisted zone name is local', '[11/5/26 10:00:00:000 XYZ] 00000001 X I m', { local: '2026-11-05T10:00:00.000' }],
  ['no zone name is local', '[11/5/26 10:00:00:000] 00000001 X I m', { local: '2026-11-05T10:00:00.000' }],
  ['four-digit WebSphere year', '[11/5/2026 10:00:00.250 UTC] x', { utc: '2026-11-05T10:00:00.250Z' }],
  ['two-digit year is 2000 plus', '[1/2/99 3:04:05:006 GMT] x', { utc: '2099-01-02T03:04:05.006Z' }],
  ['month 13', '2026-13-05T10:00:00Z', null],
  ['day 0', '2026-11-00T10:00:00Z', null],
  ['day 32', '2026-11-32T10:00:00Z', null],
  ['hour 24', '2026-11-05T24:00:00Z', null],
  ['minute 60', '2026-11-05T10:60:00Z', null],
  ['WebSphere month 13', '[13/5/26 10:00:00:000 GMT] x', null],
  ['second 60 is the next minute', '2026-11-05T10:00:60Z', { utc: '2026-11-05T10:01:00.000Z' }],
  ['WebSphere second 60', '[11/5/26 10:00:60:000 GMT] x', { utc: '2026-11-05T10:01:00.000Z' }],
  ['31 February is 3 March', '2026-02-31T10:00:00Z', { utc: '2026-03-03T10:00:00.000Z' }],
  ['31 February of a leap year is 2 March', '2024-02-31T10:00:00Z', { utc: '2024-03-02T10:00:00.000Z' }],
  ['local 31 February carries too', '2026-02-31 10:00:00', { local: '2026-03-03T10:00:00.000' }],
  ['one fraction digit', '2026-11-05T10:00:00.5Z', { utc: '2026-11-05T10:00:00.500Z' }],
  ['two fraction digits', '2026-11-05T10:00:00.12Z', { utc: '2026-11-05T10:00:00.120Z' }],
  ['fraction digits are cut, not rounded', '2026-11-05T10:00:00.123999Z', { utc: '2026-11-05T10:00:00.123Z' }],
  ['ISO time at index 39 counts', pad(39) + '2026-11-05T10:00:00Z', { utc: '2026-11-05T10:00:00.000Z' }],
  ['ISO time at index 40 belongs to the message', pad(40) + '2026-11-05T10:00:00Z', null],
  ['Maximo first, both in the head', 'at 05 Nov 2026 10:00:00 then 2026-11-05T11:00:00Z', { local: '2026-11-05T10:00:00.000' }],
  ['ISO first, both in the head', 'at 2026-11-05T11:00:00Z then 05 Nov 2026 10:00:00', { utc: '2026-11-05T11:00:00.000Z' }],
  ['ISO past the head, Maximo inside', '05 Nov 2026 10:00:00 ' + pad(30) + ' 2026-11-05T11:00:00Z', { local: '2026-11-05T10:00:00.000' }],
  ['Maximo month in any case', '05 nov 2026 10:00:00:7 x', { local: '2026-11-05T10:00:00.700' }],
  ['bracket without a WebSphere time goes on to ISO', '[main] 2026-11-05T10:00:00Z x', { utc: '2026-11-05T10:00:00.000Z' }],
  ['JSON time behind a pod prefix', '[ns/pod] {"@timestamp":"2026-11-05T10:00:00Z","msg":"x"}', { utc: '2026-11-05T10:00:00.000Z' }],
  ['JSON time value not starting with the time', '{"time":"at 2026-11-05T10:00:00Z","msg":"x"}', null],
  ['JSON time elsewhere in the record is never used', '{"msg":"2026-11-05T10:00:00Z"}', null],
  ['JSON "ts" has no parsed time', '{"ts":"2026-11-05T10:00:00Z","msg":"x"}', null],
  ['JSON "date" has no parsed time', '{"date":"2026-11-05T10:00:00Z","msg":"x"}', null],
  ['JSON "datetime" is parsed', '{"datetime":"2026-11-05T10:00:00Z","msg":"x"}', { utc: '2026-11-05T10:00:00.000Z' }],
  ['nothing', 'hello', null],
  ['empty', '', null],
];

export const DEEP_JSON = '{"msg":' + '['.repeat(150000) + ']'.repeat(150000) + '}';

export const formatJsonCases = [
  ['Liberty record: message id not repeated', LIBERTY_JSON,
    '2026-11-05T10:12:05.000+0000 INFO [0000004e] com.ibm.ws.app.manager.AppMessageHelper: CWWKZ0001I: Application maximo-all started in 4.2 seconds.'],
  ['message id shown when the message does not begin with it', '{"messageId":"X1","msg":"hello"}', 'X1 hello'],
  ['prefix put back unchanged', '[pod/a/b] {"level":"warn","msg":"m"}', '[pod/a/b] WARN m'],
  ['time prefix put back unchanged', '2026-11-05T10:00:00Z {"msg":"m"}', '2026-11-05T10:00:00Z m'],
  ['trailing blank', '{"msg":"x"} ', null],
  ['leading blank', ' {"msg":"x"}', null],
  ['no message key', '{"level":"info"}', null],
  ['empty message is absent', '{"msg":""}', null],
  ['null message is absent, the next key counts', '{"message":null,"text":"t"}', 't'],
  ['zero is present', '{"msg":0}', '0'],
  ['false is present', '{"msg":false}', 'false'],
  ['not JSON', '{bad}', null],
  ['an array', '[1]', null],
  ['line breaks in the message, a lone carriage return too', '{"msg":"a\\nb\\r\\nc\\rd\\r"}', 'a \u23CE b \u23CE c \u23CE d \u23CE '],
  // Deep enough that writing the value out again exhausts the engine's stack.
  ['a message nested too deeply to write out shows the raw line', DEEP_JSON, null],
  ['line break in the thread', '{"thread":"t\\n1","msg":"m"}', '[t \u23CE 1] m'],
  ['object logger in JSON form', '{"logger":{"n":"x\\ny"},"msg":"m"}', '{"n":"x\\ny"}: m'],
  ['array message in JSON form', '{"msg":["a","b"]}', '["a","b"]'],
  ['null level skipped for the next key', '{"level":null,"severity":"error","msg":"m"}', 'ERROR m'],
  ['key order', '{"level":"debug","loglevel":"warn","msg":"m"}', 'WARN m'],
  ['number time', '{"ts":1730000000,"msg":"m"}', '1730000000 m'],
  ['every part in order', '{"msg":"m","logger":"L","thread":"T","level":"e","time":"t0"}', 't0 E [T] L: m'],
];

function expectedEpoch(want) {
  if (want === null) return null;
  return want.utc !== undefined ? Date.parse(want.utc) : new Date(want.local).getTime();
}

// Local times with the offsets the zone really has, winter and summer.
export const berlinCases = [
  ['ISO without zone in November', '2026-11-05 10:00:00 x', { utc: '2026-11-05T09:00:00.000Z' }],
  ['ISO without zone in July', '2026-07-05 10:00:00 x', { utc: '2026-07-05T08:00:00.000Z' }],
  ['unlisted WebSphere zone name', '[11/5/26 10:00:00:000 XYZ] x', { utc: '2026-11-05T09:00:00.000Z' }],
  ['Maximo time', MAXIMO, { utc: '2026-11-05T09:12:02.100Z' }],
];

// Runs every table against the given presets and line-head modules (their exports in one object);
// each result has `got` and `want` to compare. `zone` is the process's TZ; some cases hold only in
// that zone.
export function presetResults(p, zone) {
  const timeResult = (suite) => ([name, text, want]) => ({ suite, name, got: p.parseTimestamp(text), want: expectedEpoch(want) });
  return [
    ...(zone === 'Europe/Berlin' ? berlinCases.map(timeResult('local time in Europe/Berlin')) : []),
    ...levelCases.map(([name, text, want]) => ({ suite: 'level detection', name, got: p.detectLevel(text), want })),
    ...prefixCases.map(([name, text, want]) => ({ suite: 'prefix stripping', name, got: p.stripPrefix(text), want })),
    ...timestampCases.map(timeResult('time parsing')),
    ...formatJsonCases.map(([name, text, want]) => ({ suite: 'JSON one-line rendering', name, got: p.formatJson(text), want })),
    ...fastPathResults(p),
    ...inTextResults(p),
  ];
}

// The fast paths of prefix stripping, level detection and the continuation test against the plain
// definitions, written here with the exported patterns alone, over lines built from fragments that
// sit at the edges of each pattern (and of the 200- and 300-character heads).
const FRAGMENTS = {
  prefix: ['', '', '[pod/a-1/c] ', '[ns-1/pod.a] ', '[NS/x] ', '[pod/x]', '2026-11-05T10:12:04.120Z ', '2026-11-05T10:12:04+01:00\t',
    '2026-11-05T10:12:04+0100 ', '2026-11-05T10:12:04 ', '2026-11-05T10:12:04.Z ', '[pod/a/b] 2026-11-05T10:12:04Z '],
  head: ['', '', '[11/5/26 10:12:01:345 GMT] 0000004e SystemOut     O ', '[11/5/26 10:12:01:345 GMT] 0000004e X   E ',
    '[11/5/26, 1:2:3:4 GMT] 00000035 Y W\t', '[11/5/26 10:12:01:345 GMT] 0000004e SystemOut  \t ', '[short] 0000004e X E ',
    '{"level":"warn","msg":"', '{"LEVEL" : "Info"', '{"lvl":"banana"', '{"level":30,', '{"message":"', '\tat x.y(Z.java:1) ',
    '  ', '... 12 more', 'Caused by: ', 'java.lang.IllegalStateException: ', 'a.b.Error', 'Suppressed: x', 'at x.y(Z)', '$x.y.z ', '2026-11-05 '],
  word: ['INFO', 'WARNING', 'WARN', 'ERR', 'ERRORS', 'INFORMATION', 'FINEST', 'FINER', 'FINE', 'CRIT', 'CRITICAL', 'AUDIT',
    'ALERT', 'error', 'x', 'BMXAA1234E', 'CWWKZ0001I', 'CWABCDE1234E', 'J2CA0045W', 'SRVE01900W', 'TRAS0017I:', 'NOTICE', 'VERBOSE'],
  gap: [' ', ':', '|', '[', '(', '<', ',', '\u00a0', '\u2028', ']', ')', '>', '-', '', '  ', '\t'],
};

function refStrip(p, text) {
  const m = p.PREFIX_RE.exec(text);
  return m && m[0] !== '' ? text.slice(m[0].length) : text;
}

function refLevel(p, text) {
  const t = refStrip(p, text);
  const within = (re, limit) => {
    const m = re.exec(t.length > limit ? t.slice(0, limit + 1) : t);
    return m && m.index + m[0].length <= limit ? m : null;
  };
  const types = { F: 5, E: 5, W: 4, A: 3, I: 3, C: 2, D: 2, '>': 1, '<': 1, 1: 1, 2: 1, 3: 1 };
  const was = within(p.WAS_RE, 300);
  if (was && types[was[1]] !== undefined) return types[was[1]];
  const js = t.startsWith('{') ? p.JSON_LV_RE.exec(t) : null;
  if (js) return p.WORD_LV[js[1].toUpperCase()] ?? 0;
  const word = within(p.WORD_RE, 200);
  if (word) return p.WORD_LV[word[1]];
  const id = within(p.MSGID_RE, 300);
  return id ? { E: 5, W: 4, I: 3 }[id[1]] : 0;
}

function generatedLines(count) {
  let state = 7;
  const rnd = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  const pick = (list) => list[rnd(list.length)];
  const lines = [];
  for (let i = 0; i < count; i++) {
    let text = pick(FRAGMENTS.prefix) + pick(FRAGMENTS.head);
    // Now and then the rest starts near a head's edge.
    if (rnd(4) === 0) text += 'x'.repeat(pick([185, 190, 194, 195, 196, 280, 285, 289, 290, 291]) - text.length);
    for (let k = rnd(6); k >= 0; k--) text += pick(FRAGMENTS.gap) + pick(FRAGMENTS.word);
    lines.push(rnd(5) === 0 ? text + pick(FRAGMENTS.gap) : text);
  }
  return lines;
}

// ISO times in every shape ISO_TS_RE allows and some it does not, with what may follow them.
function isoTimes() {
  const out = [];
  for (const date of ['2026-11-05', '2026-02-31', '2026-13-05', '0099-11-05', '2026-1-05'])
    for (const time of ['T10:12', ' 10:12:04', 'T10:12:04.5', 'T10:12:04,123456', 'T10:12:04.1234567891234', 'T10:12:04.1234567890', 'T23:59:60', 'T24:00', 'T10:12:4', 'T10:12:04.'])
      for (const zone of ['', 'Z', '+01:00', '+0100', '-05:30', ' +02:00', '  +02:00', 'Z1', 'Z:', '+01:00:00', '+01:0', '+013', ' Z', '\u00a0Z'])
        for (const tail of ['', ' x', '1', ':', ' 05 Nov 2026 10:00:00']) out.push(date + time + zone + tail);
  // The general scan reads only times that start before index 40: keep any Maximo time clear of it.
  return out.filter((t) => !t.includes(' Nov ') || t.indexOf(' Nov ') < 30);
}

// WebSphere times built from parts at and past the edges of WAS_TS_RE.
function wasTimes(count) {
  const parts = [['1', '11', '011', ''], ['/'], ['5', '05', '123'], ['/', '-'], ['26', '2026', '026', '20266'], ['', ','],
    [' ', '  ', ''], ['10', '1', '100'], [':'], ['12', '1', '123'], [':'], ['01', '60', '1'], ['', ':345', '.2', ',12', ':3456', ':'],
    ['', ' GMT', 'GMT', ' CEST', '\tPDT', ' XYZ', ' ABCDEF', ' gmt', ' ', ' UT'], [']', '', ' ]'], ['', ' x']];
  let state = 11;
  const rnd = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  return Array.from({ length: count }, () => '[' + parts.map((choices) => choices[rnd(choices.length)]).join(''));
}

// WAS_TS_RE's time as the plain definition has it, or undefined when the pattern does not match.
function refWasTime(p, t) {
  const m = p.WAS_TS_RE.exec(t);
  if (!m) return undefined;
  const year = m[3].length === 2 ? 2000 + Number(m[3]) : Number(m[3]);
  const ms = m[7] === undefined ? 0 : Number((m[7] + '00').slice(0, 3));
  const offset = m[8] !== undefined && Object.hasOwn(p.ZONES, m[8]) ? p.ZONES[m[8]] : null;
  const [mo, d, h, mi, s] = [m[1], m[2], m[4], m[5], m[6]].map(Number);
  if (!(mo >= 1 && mo <= 12) || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return null;
  return offset === null ? new Date(year, mo - 1, d, h, mi, s, ms).getTime() : Date.UTC(year, mo - 1, d, h, mi, s, ms) - offset * 60000;
}

export function fastPathResults(p) {
  const lines = generatedLines(4000);
  const cont = new RegExp(p.DEFAULT_CONT_RE);
  const firstMiss = (same, list = lines) => list.find((text) => !same(text)) ?? null;
  // A character in front moves the time off the start, where the general scan reads it instead.
  const sameTime = (a, b) => a === b || (Number.isNaN(a) && Number.isNaN(b));
  return [
    ['prefix stripping', (t) => p.stripPrefix(t) === refStrip(p, t)],
    ['level detection', (t) => p.detectLevel(t) === refLevel(p, t)],
    ['continuation pre-check', (t) => p.mayContinueByDefault(refStrip(p, t)) || !cont.test(refStrip(p, t))],
  ].map(([name, same]) => ({ suite: 'fast paths agree with the patterns', name, got: firstMiss(same), want: null })).concat([
    ['ISO time at the start', (t) => sameTime(p.parseTimestamp(t), p.parseTimestamp(`x${t}`))],
    // A JSON time value is 10 to 40 characters long and must start with the time.
    ['ISO time of a JSON record', (t) => sameTime(p.parseTimestamp(`{"time":"${t}"}`),
      t.length <= 40 && /^\d{4}-\d\d-\d\d[T ]\d\d:\d\d/.test(t) ? p.parseTimestamp(`x${t}`) : null)],
  ].map(([name, same]) => ({ suite: 'fast paths agree with the patterns', name, got: firstMiss(same, isoTimes()), want: null })), [{
    suite: 'fast paths agree with the patterns',
    name: 'WebSphere time',
    // Without a WebSphere time the general scan goes on over the same text.
    got: firstMiss((t) => sameTime(p.parseTimestamp(t), refWasTime(p, t) ?? p.parseTimestamp(`x${t}`)), wasTimes(6000)),
    want: null,
  }]);
}

// Each line cut in two, once where it has white space (which the line feed between the two parts
// replaces) and once anywhere: a reader that runs past the end of its line finds there what the
// line went on with.
function cutLines(lines) {
  return lines.flatMap((line, i) => {
    const spaces = [...line.matchAll(/\s/g)].map((m) => m.index);
    const at = spaces.length ? spaces[i % spaces.length] : -1;
    const anywhere = (i * 7) % (line.length + 1);
    return [line, ...(at < 0 ? [] : [line.slice(0, at), line.slice(at + 1)]), line.slice(0, anywhere), line.slice(anywhere)];
  });
}

// A WebSphere header, a level word and a message id that end at and around the edges of the
// 200- and 300-character heads.
function headEdgeLines() {
  const was = '[11/5/26 10:12:01:345 GMT] 0000004e ';
  return [196, 197, 198, 199, 200, 201, 202, 296, 297, 298, 299, 300, 301, 302].flatMap((end) => [
    was + 'L'.repeat(end - was.length - 3) + ' E ',
    'x'.repeat(end - 5) + ' WARN rest',
    'x'.repeat(end - 11) + ' BMXAA1234E rest',
  ]);
}

// The readers of a line where it lies in a joined text against the same line as a string of its
// own: its prefix, a level word at its start, the built-in continuation pattern and its level.
function inTextResults(p) {
  const cont = new RegExp(p.DEFAULT_CONT_RE);
  const lines = cutLines([...generatedLines(4000), ...headEdgeLines()]);
  const text = lines.join('\n');
  const miss = { prefix: null, 'leading level word': null, continuation: null, level: null };
  let start = 0;
  for (const line of lines) {
    const end = start + line.length;
    const n = p.prefixLength(line);
    const body = line.slice(n);
    const at = start + n;
    if (p.prefixLengthIn(text, start, end) !== n) miss.prefix ??= line;
    if (p.leadingWordLevelIn(text, at, end) !== p.leadingWordLevelIn(body, 0, body.length)) miss['leading level word'] ??= line;
    if (p.continuesByDefaultIn(text, at, end) !== cont.test(body)) miss.continuation ??= line;
    if (p.levelOfStrippedIn(text, at, end) !== p.levelOfStripped(body)) miss.level ??= line;
    start = end + 1;
  }
  return Object.entries(miss).map(([name, got]) => ({ suite: 'lines read in place in a joined text', name, got, want: null }));
}
