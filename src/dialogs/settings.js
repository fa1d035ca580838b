// The settings dialog: display and buffer preferences (the `ui` block), the local tools' paths,
// the trusted SSH host keys and what there is to know about the program.
import { h } from '../view/dom.js';
import { modal } from '../view/modal.js';
import { toast } from '../view/toasts.js';
import { api, ui as uiPreferences } from '../app/state.js';
import {
  field, check, tailSelect, sectionTitle, DEFAULT_STREAM_TAIL,
} from '../view/forms.js';
import { DEFAULT_FILE_TAIL } from '../model/tabmodel.js';
import { DEFAULT_MAX_LINES } from '../model/logstore.js';
import { riskyPatternReason } from '../model/patternguard.js';
import { validFontSize } from '../view/viewgeometry.js';
import { updateCheck } from './updatecheck.js';

const MIN_MAX_LINES = 10000;
const TOOLS = ['docker', 'oc', 'kubectl'];
const CONT_PLACEHOLDER = '(built-in: indented lines, "at …", "Caused by:", "... N more")';

// The font size as the view takes it: unreadable or zero is the default, the rest clamped.
export const savedFontSize = validFontSize;

// Unreadable or zero is the default; the buffer is held only to its floor.
export function savedMaxLines(text) {
  const n = Number(text);
  return Math.max(MIN_MAX_LINES, !n || !Number.isFinite(n) ? DEFAULT_MAX_LINES : n);
}

// The continuation pattern as the log store compiles it: no flags.
export function continuationError(source) {
  if (source === '') return null;
  try {
    new RegExp(source);
  } catch (e) {
    return e.message;
  }
  return riskyPatternReason(source, '');
}

function numberInput(value, width) {
  return h('input', { type: 'number', value: String(value), style: { width } });
}

function displayFields(u) {
  const font = numberInput(validFontSize(u.fontSize), '90px');
  const tint = check('Tint ERROR / WARN lines', u.levelColors !== false);
  return {
    rows: [sectionTitle('Display'), field('Font size (px)', font), field('', tint)],
    values: () => ({ fontSize: savedFontSize(font.value), levelColors: tint.input.checked }),
  };
}

function bufferFields(u) {
  const maxLines = numberInput(u.maxLines || DEFAULT_MAX_LINES, '140px');
  const tails = {
    fileTail: tailSelect(u.fileTail ?? DEFAULT_FILE_TAIL),
    dockerTail: tailSelect(u.dockerTail ?? DEFAULT_STREAM_TAIL),
    k8sTail: tailSelect(u.k8sTail ?? DEFAULT_STREAM_TAIL),
  };
  const group = check('Group stack traces by default', u.group !== false);
  const json = check('Format JSON lines by default', u.json === true);
  const contRe = h('input', { type: 'text', class: 'mono', value: typeof u.contRe === 'string' ? u.contRe : '', placeholder: CONT_PLACEHOLDER, spellcheck: 'false' });
  const restore = check('Reopen tabs from last session on startup', u.restoreSession !== false);
  return {
    rows: [
      sectionTitle('Buffer & defaults'),
      field('Max lines per tab', maxLines, 'Oldest lines are dropped beyond this. ~1M lines ≈ 300–500 MB RAM.'),
      field('Initial lines: files', tails.fileTail),
      field('Initial lines: Docker', tails.dockerTail),
      field('Initial lines: OpenShift', tails.k8sTail),
      field('', group),
      field('', json),
      field('Continuation regex', contRe, 'Lines matching this are appended to the previous entry (used by Group).'),
      field('', restore),
    ],
    values: () => ({
      maxLines: savedMaxLines(maxLines.value),
      fileTail: Number(tails.fileTail.value),
      dockerTail: Number(tails.dockerTail.value),
      k8sTail: Number(tails.k8sTail.value),
      group: group.input.checked,
      json: json.input.checked,
      restoreSession: restore.input.checked,
      contRe: contRe.value.trim(),
    }),
  };
}

function toolFields(tools) {
  const inputs = Object.fromEntries(TOOLS.map((t) => [t, h('input', {
    type: 'text', class: 'mono', placeholder: t, spellcheck: 'false', value: typeof tools[t] === 'string' ? tools[t] : '',
  })]));
  return {
    rows: [sectionTitle('Local tools (leave empty to use PATH)'), TOOLS.map((t) => field(t, inputs[t]))],
    values: () => Object.fromEntries(TOOLS.map((t) => [t, inputs[t].value.trim()])),
  };
}

// Forgetting a key acts at once, whatever becomes of the rest of the dialog.
function hostKeyRows(app) {
  const known = app.settings?.knownHosts;
  const entries = known && typeof known === 'object' ? Object.entries(known) : [];
  const list = h('div', { class: 'host-keys' });
  const none = () => h('span', { class: 'muted' }, 'none');
  for (const [id, fingerprint] of entries) {
    const forget = h('button', { type: 'button', class: 'tb small' }, 'Forget');
    const line = h('div', { class: 'row host-key' },
      h('span', { class: 'mono' }, id), h('span', { class: 'mono muted' }, String(fingerprint)), forget);
    forget.addEventListener('click', async () => {
      try {
        app.applySettings(await api().call('ssh:forgetHostKey', id));
      } catch (e) {
        toast(e.message, 'error');
        return;
      }
      line.remove();
      if (!list.childElementCount) list.append(none());
    });
    list.append(line);
  }
  if (!entries.length) list.append(none());
  return [sectionTitle('Trusted SSH host keys'), h('div', { class: 'full' }, list)];
}

function aboutRows(info) {
  const devtools = h('button', { type: 'button', class: 'tb small' }, 'Developer tools');
  devtools.addEventListener('click', () => api().call('app:devtools').catch((e) => toast(e.message, 'error')));
  const version = String(info?.version ?? '');
  return [
    sectionTitle('About'),
    field('Version', h('div', { class: 'row' }, h('span', null, version), updateCheck(version))),
    field('Settings folder', h('span', { class: 'mono' }, info?.userData == null ? '' : String(info.userData))),
    field('', devtools),
  ];
}

export async function settingsDialog(app) {
  let info;
  try {
    info = await api().call('app:info');
  } catch (e) {
    toast(e.message, 'error');
    return;
  }
  const u = { ...uiPreferences() };
  const tools = app.settings?.tools && typeof app.settings.tools === 'object' ? { ...app.settings.tools } : {};
  const display = displayFields(u);
  const buffer = bufferFields(u);
  const toolForm = toolFields(tools);
  const save = async () => {
    const changes = { ...display.values(), ...buffer.values() };
    const error = continuationError(changes.contRe);
    if (error) {
      toast(`Invalid continuation regex: ${error}`, 'error');
      changes.contRe = '';
    }
    // Keys this dialog does not show (theme, side bar, any other) stay as they are now.
    try {
      await app.saveSettings((s) => ({
        ui: { ...(s.ui && typeof s.ui === 'object' ? s.ui : {}), ...changes },
        tools: { ...(s.tools && typeof s.tools === 'object' ? s.tools : {}), ...toolForm.values() },
      }));
    } catch (e) {
      toast(e.message, 'error');
      return false;
    }
    app.applyUi();
    return true;
  };
  await modal({
    title: 'Settings',
    body: h('div', { class: 'form settings' },
      display.rows, buffer.rows, toolForm.rows, hostKeyRows(app), aboutRows(info)),
    buttons: [{ label: 'Cancel', value: null }, { label: 'Save', value: 'save', primary: true }],
    onButton: (value) => (value === 'save' ? save() : true),
  });
}
