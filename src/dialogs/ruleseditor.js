// The highlight-rules editor: a table of rules with a live preview on sample lines, import and
// export as a JSON file, and the built-in rules to start again from.
import { h } from '../view/dom.js';
import { modal, confirmBox } from '../view/modal.js';
import { toast } from '../view/toasts.js';
import { debounce } from '../view/debounce.js';
import { uid } from '../model/ids.js';
import { icon } from '../view/icons.js';
import { api } from '../app/state.js';
import { defaultRules } from '../model/presets.js';
import { compilePattern, compileRules, readRulesFile } from '../model/rules.js';
import { renderLine } from '../view/linerender.js';
import { toggle } from '../view/forms.js';
import { moveItem, rowDragger } from '../view/rowdrag.js';

export const SAMPLE = [
  '[11/5/26 10:12:01:345 GMT] 0000004e SystemOut     O 05 Nov 2026 10:12:01:345 [ERROR] [MXServer] [CID-CRON-1234] BMXAA6713E - The MBO fetch operation failed in the mboset with the SQL error code 942.',
  'java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist',
  '\tat oracle.jdbc.driver.T4CTTIoer11.processError(T4CTTIoer11.java:509)',
  'Caused by: psdi.util.MXSystemException: BMXAA4214E - An unknown error has occurred.',
  "05 Nov 2026 10:12:02:100 [INFO] [MXServer] [CID-UIASYNC-77] (1532 ms) select * from workorder where status = 'APPR'",
  '[11/5/26, 10:12:03:000 GMT] 00000035 com.ibm.ws.kernel.feature.internal.FeatureManager   A CWWKF0011I: The server defaultServer is ready to run a smarter planet.',
  '[pod/inst1-masdev-all-6c9f/inst1-masdev-all] 2026-11-05T10:12:04.120Z WARN  10.128.4.17 GET https://masdev.example.com/maximo/oslc/os/mxwo 503',
].join('\n');

const PREVIEW_DELAY_MS = 120;
const EXPORT_NAME = 'velmora-highlight-rules.json';
// What a colour input shows for a rule without that colour (dimmed).
const NO_COLOR = { fg: '#ffffff', bg: '#000000' };

export function newRule() {
  return {
    id: uid('r'), name: 'New rule', pattern: '', regex: false, caseSensitive: false, scope: 'match',
    fg: '#000000', bg: '#ffd33d', bold: false, italic: false, enabled: true,
  };
}

// Why a rule's regular expression cannot be used (it does not compile, or the pattern guard
// refuses it), or null; a plain text always can.
export function rulePatternError(rule) {
  if (!rule.regex) return null;
  const cp = compilePattern({ pattern: rule.pattern, regex: true, caseSensitive: rule.caseSensitive === true });
  return cp && cp.error ? cp.error : null;
}

export function badRulePattern(rule) {
  return rulePatternError(rule) !== null;
}

// Colour inputs take only the six-digit form.
function colorValue(c, fallback) {
  if (/^#[0-9a-fA-F]{6}$/.test(c)) return c.toLowerCase();
  if (/^#[0-9a-fA-F]{3}$/.test(c)) return `#${[...c.slice(1)].map((d) => d + d).join('')}`.toLowerCase();
  return fallback;
}

function previewLines(text, rules) {
  const compiled = compileRules(rules);
  return text.split('\n').map((line) => {
    const { html, style } = renderLine(line, compiled, null, null, null);
    return h('div', { style, html });
  });
}

export async function rulesDialog(app) {
  let rules = JSON.parse(JSON.stringify(app.rulesRaw ?? []));
  const tbody = h('tbody');
  const sample = h('textarea', { spellcheck: 'false', value: SAMPLE });
  const out = h('div', { class: 'out' });
  const refresh = () => out.replaceChildren(...previewLines(sample.value, rules));
  const later = debounce(refresh, PREVIEW_DELAY_MS);
  const attachDrag = rowDragger((from, to) => {
    if (moveItem(rules, from, to)) changed();
  });

  function colorCell(rule, key) {
    const input = h('input', { type: 'color', value: colorValue(rule[key], NO_COLOR[key]), style: { opacity: rule[key] ? '1' : '0.3' } });
    input.addEventListener('input', () => {
      rule[key] = input.value;
      input.style.opacity = '1';
      later();
    });
    const clear = h('button', { type: 'button', class: 'tog small', title: 'No color' }, icon('none'));
    clear.addEventListener('click', () => {
      rule[key] = '';
      changed();
    });
    return h('td', { class: `color-${key}` }, input, clear);
  }

  function patternInput(rule) {
    const input = h('input', { type: 'text', class: 'pattern', value: rule.pattern, spellcheck: 'false' });
    const mark = () => {
      const error = rulePatternError(rule);
      input.classList.toggle('bad', error !== null);
      input.title = error ?? '';
    };
    input.addEventListener('input', () => {
      rule.pattern = input.value;
      mark();
      later();
    });
    mark();
    return { input, mark };
  }

  function ruleRow(rule, index) {
    const enabled = h('input', { type: 'checkbox', checked: rule.enabled === true });
    enabled.addEventListener('change', () => {
      rule.enabled = enabled.checked;
      later();
    });
    const name = h('input', { type: 'text', class: 'name', value: rule.name, spellcheck: 'false', style: { width: '170px' } });
    name.addEventListener('input', () => { rule.name = name.value; });
    const pattern = patternInput(rule);
    const scope = h('select', { value: rule.scope === 'line' ? 'line' : 'match' },
      h('option', { value: 'match' }, 'match'), h('option', { value: 'line' }, 'whole line'));
    scope.addEventListener('change', () => {
      rule.scope = scope.value;
      later();
    });
    const flag = (text, title, key, also) => toggle(text, title, rule[key] === true, (on) => {
      rule[key] = on;
      if (also) also();
      later();
    });
    const remove = h('button', { type: 'button', class: 'tb small', title: 'Delete' }, icon('close'));
    remove.addEventListener('click', () => {
      rules.splice(index, 1);
      changed();
    });
    const tr = h('tr', null,
      h('td', { class: 'handle', title: 'Drag to reorder (higher = higher priority)' }, icon('grip')),
      h('td', null, enabled),
      h('td', null, name),
      h('td', { class: 'grow' }, pattern.input),
      h('td', null, flag('.*', 'Regular expression', 'regex', pattern.mark), flag('Aa', 'Match case', 'caseSensitive', pattern.mark)),
      h('td', null, scope),
      colorCell(rule, 'fg'),
      colorCell(rule, 'bg'),
      h('td', null, flag('B', 'Bold', 'bold'), flag('I', 'Italic', 'italic')),
      h('td', null, remove));
    attachDrag(tr, index);
    return tr;
  }

  const draw = () => tbody.replaceChildren(...rules.map(ruleRow));
  function changed() {
    draw();
    later();
  }

  const addRule = () => {
    rules.unshift(newRule());
    changed();
    tbody.querySelector('input.pattern')?.focus();
  };
  const reset = async () => {
    if (!await confirmBox('Reset rules', 'Replace all rules with the built-in Maximo / WebSphere presets?')) return;
    rules = defaultRules();
    changed();
  };
  const importRules = async () => {
    let answer;
    try {
      answer = await api().call('file:loadJson');
    } catch (e) {
      toast(`Import failed: ${e.message}`, 'error');
      return;
    }
    if (answer === null || answer === undefined) return; // no file chosen
    const file = readRulesFile(answer);
    if (file.error) {
      toast(`Import refused: ${file.error}`, 'error');
      return;
    }
    rules = file.rules;
    changed();
    const count = `${file.rules.length} rule${file.rules.length === 1 ? '' : 's'}`;
    if (file.dropped > 0) toast(`Imported ${count}; ${file.dropped} ${file.dropped === 1 ? 'entry was' : 'entries were'} not a rule and left out.`);
    else toast(`Imported ${count}.`);
  };
  const exportRules = async () => {
    try {
      await api().call('file:saveJson', EXPORT_NAME, rules);
    } catch (e) {
      toast(`Export failed: ${e.message}`, 'error');
    }
  };

  const button = (text, action) => h('button', { type: 'button', class: 'tb', onclick: action }, text);
  const headers = ['', 'On', 'Name', 'Pattern', '', 'Scope', 'Text', 'Back', '', ''];
  sample.addEventListener('input', later);
  draw();
  refresh();
  await modal({
    title: 'Highlight rules',
    cls: 'wide',
    body: h('div', { class: 'rules-dialog' },
      h('div', { class: 'tool-row' }, button('+ Add rule', addRule), button('Reset to presets', reset),
        h('div', { class: 'spacer' }), button('Import…', importRules), button('Export…', exportRules)),
      h('div', { class: 'rules-wrap' }, h('table', { class: 'rules-table' },
        h('thead', null, h('tr', null, headers.map((t) => h('th', null, t)))), tbody)),
      h('div', { class: 'rule-test' }, h('div', { class: 'rule-test-title' }, 'Preview — edit the sample to test your rules'), sample, out)),
    buttons: [{ label: 'Cancel', value: null }, { label: 'Apply', value: 'apply', primary: true }],
    onButton: async (value) => {
      if (value === 'apply') await app.setRules(rules);
      return true;
    },
  });
}
