// The log formats the page knows, one row each: how a line of the format begins, how its level and
// time are read, and sample lines (the format tests' case table starts from them). The expressions
// the readers in presets.js run are built here from these rows, so a word, a field name or an id
// prefix is written once. Plain data; no DOM.

export const LV = Object.freeze({ NONE: 0, TRACE: 1, DEBUG: 2, INFO: 3, WARN: 4, ERROR: 5 });
export const LV_NAMES = Object.freeze(['OTHER', 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR']);

// Level words, in the order the word pattern tries them. Only one of them can stand as a whole
// word at a place, so the order decides nothing but is kept.
const LEVEL_WORDS = [
  ['FATAL', LV.ERROR], ['SEVERE', LV.ERROR], ['ERROR', LV.ERROR], ['ERR', LV.ERROR], ['CRITICAL', LV.ERROR],
  ['CRIT', LV.ERROR], ['EMERG', LV.ERROR], ['ALERT', LV.ERROR],
  ['WARNING', LV.WARN], ['WARN', LV.WARN],
  ['INFO', LV.INFO], ['INFORMATION', LV.INFO], ['AUDIT', LV.INFO], ['NOTICE', LV.INFO],
  ['DEBUG', LV.DEBUG], ['FINE', LV.DEBUG], ['FINER', LV.TRACE], ['FINEST', LV.TRACE], ['CONFIG', LV.DEBUG],
  ['TRACE', LV.TRACE], ['VERBOSE', LV.TRACE],
];

export const WORD_LV = Object.freeze(Object.fromEntries(LEVEL_WORDS));

// Where a level word may stand: behind the start, white space or one of "[(|:<", before white
// space, one of "]):|>," or the end.
export const WORD_RE = new RegExp(String.raw`(?:^|[\s\[(|:<])(` + LEVEL_WORDS.map(([w]) => w).join('|') + String.raw`)(?=[\s\]):|>,]|$)`);

// IBM message-id component prefixes (Maximo, WebSphere, Liberty). Every one counts for a line's
// level; the built-in colouring rules leave out the container, web-services, JSP, channel-framework
// and TCP-channel ids, which are routine in these logs, so they count but are not coloured.
const ID_PREFIX_ROWS = [
  ['BMXAA', true], ['CW[A-Z]{2,4}', true], ['SRVE', true], ['WSVR', true], ['DSRA', true], ['J2CA', true],
  ['SESN', true], ['TRAS', true], ['ADMN', true], ['WTRN', true], ['CNTR', false], ['SECJ', true],
  ['WSWS', false], ['JSPG', false], ['CHFW', false], ['TCPC', false],
];
const LEVEL_ID_PREFIXES = ID_PREFIX_ROWS.map(([p]) => p).join('|');
export const COLOURED_ID_PREFIXES = ID_PREFIX_ROWS.filter(([, coloured]) => coloured).map(([p]) => p).join('|');

// The id's last letter: its severity. The colouring rules also colour "A" (audit) ids, which
// level detection does not read.
export const MSGID_LV = Object.freeze({ E: LV.ERROR, W: LV.WARN, I: LV.INFO });
export const MSGID_RE = new RegExp(String.raw`\b(?:${LEVEL_ID_PREFIXES})\d{4,5}([${Object.keys(MSGID_LV).join('')}])\b`);

// JSON member names per part of a record, tried in order. `log.level` is one name, not a path.
// A time is parsed only from the names whose value is an ISO text; "ts" and "date" are shown but
// not read as the entry's time.
const JSON_TIME_FIELDS = [['ibm_datetime', true], ['@timestamp', true], ['timestamp', true], ['time', true], ['ts', false],
  ['datetime', true], ['date', false]];
export const JF = Object.freeze({
  time: JSON_TIME_FIELDS.map(([name]) => name),
  level: ['loglevel', 'level', 'severity', 'log.level', 'lvl', 'levelname'],
  logger: ['module', 'logger', 'logger_name', 'loggerName', 'ibm_className', 'name', 'caller'],
  thread: ['ibm_threadId', 'thread', 'thread_name', 'threadName'],
  msgId: ['ibm_messageId', 'messageId'],
  message: ['message', 'msg', 'log', 'text'],
});

const memberNames = (names) => names.map((n) => n.replace(/[.$]/g, '\\$&')).join('|');
export const JSON_LV_RE = new RegExp(`"(?:${memberNames(JF.level)})"\\s*:\\s*"([A-Za-z]+)"`, 'i');
export const JSON_TS_RE = new RegExp(`"(?:${memberNames(JSON_TIME_FIELDS.filter(([, read]) => read).map(([n]) => n))})"\\s*:\\s*"([^"]{10,40})"`);

// WebSphere traditional (SystemOut.log): "[time zone] thread logger TYPE message"; the event type
// gives the level, and the types not listed leave it to the words of the message.
export const WAS_TYPE_LV = Object.freeze({
  F: LV.ERROR, E: LV.ERROR, W: LV.WARN, A: LV.INFO, I: LV.INFO, C: LV.DEBUG, D: LV.DEBUG,
  '>': LV.TRACE, '<': LV.TRACE, 1: LV.TRACE, 2: LV.TRACE, 3: LV.TRACE,
});

// What `oc logs --prefix` puts in front of a line: "[pod/NAME/CONTAINER] " or "[NAMESPACE/POD] ",
// the latter in lower case.
export const POD_FORMS = String.raw`\[pod\/[^\]]+\]\s|\[[a-z0-9.-]+\/[a-z0-9.-]+\]\s`;

// One row per format: its head pattern, how its time is read and sample lines with their level,
// their time ({ utc } for an instant, { local } for a local date-time) and what they show.
export const FORMATS = Object.freeze([
  {
    name: 'WebSphere traditional',
    head: /^\[[^\]]{6,40}\]\s+[0-9a-fA-F]{8}\s+\S+\s+([FEWAICDORZ>< 0-9])\s/,
    // Month/day/year, as WebSphere writes it in US locales; day/month locales read wrongly.
    time: /^\[(\d{1,2})\/(\d{1,2})\/(\d{4}|\d{2}),? (\d{1,2}):(\d{2}):(\d{2})(?:[:.,](\d{1,3}))?(?:\s*([A-Z]{1,5}))?\]/,
    samples: [
      { text: '[11/5/26 10:12:01:345 GMT] 0000004e SystemOut     O 05 Nov 2026 10:12:01:345 [ERROR] [MXServer] [CID-CRON-1234] BMXAA6713E - The MBO fetch operation failed in the mboset with the SQL error code 942.',
        level: LV.ERROR, time: { utc: '2026-11-05T10:12:01.345Z' },
        about: '"O" line: the header decides nothing, [ERROR] does; its time wins over the Maximo time behind it' },
      { text: '[11/5/26, 10:12:03:000 GMT] 00000035 com.ibm.ws.kernel.feature.internal.FeatureManager   A CWWKF0011I: The server defaultServer is ready to run a smarter planet.',
        level: LV.INFO, time: { utc: '2026-11-05T10:12:03.000Z' }, about: '"A" line with a comma after the year' },
    ],
  },
  {
    name: 'Maximo',
    time: /\b(\d{1,2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d{4}) (\d{1,2}):(\d{2}):(\d{2})(?:[:.,](\d{1,3}))?/i,
    samples: [
      { text: "05 Nov 2026 10:12:02:100 [INFO] [MXServer] [CID-UIASYNC-77] (1532 ms) select * from workorder where status = 'APPR'",
        level: LV.INFO, time: { local: '2026-11-05T10:12:02.100' }, about: 'its time is local' },
    ],
  },
  {
    name: 'pod log with time prefix',
    head: new RegExp(`^(?:${POD_FORMS})`),
    samples: [
      { text: '[pod/inst1-masdev-all-6c9f/inst1-masdev-all] 2026-11-05T10:12:04.120Z WARN  10.0.0.12 GET https://maximo.example.com/maximo/oslc/os/mxwo 503',
        level: LV.WARN, time: { utc: '2026-11-05T10:12:04.120Z' },
        about: 'pod and time prefix stripped, the level word at the start; the time prefix is the time' },
    ],
  },
  {
    name: 'ISO-8601 time',
    time: /(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(?:\s?(Z|[+-]\d{2}:?\d{2})(?![\d:]))?/,
    samples: [],
  },
  {
    name: 'Liberty JSON',
    head: JSON_LV_RE,
    time: JSON_TS_RE,
    samples: [
      { text: '{"ibm_datetime":"2026-11-05T10:12:05.000+0000","loglevel":"info","ibm_threadId":"0000004e","module":"com.ibm.ws.app.manager.AppMessageHelper","ibm_messageId":"CWWKZ0001I","message":"CWWKZ0001I: Application maximo-all started in 4.2 seconds."}',
        level: LV.INFO, time: { utc: '2026-11-05T10:12:05.000Z' }, about: 'level and time from its members' },
    ],
  },
]);

export const formatNamed = (name) => FORMATS.find((f) => f.name === name);
