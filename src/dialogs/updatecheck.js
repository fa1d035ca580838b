// The update controls of the settings dialog's About section: a check for a newer release and
// its download and installation.
import { h } from '../view/dom.js';
import { confirmBox } from '../view/modal.js';
import { api } from '../app/state.js';

// A published date the web view cannot read is left out rather than shown as "Invalid Date".
function releasedText(published) {
  if (typeof published !== 'string' || published === '') return '';
  const date = new Date(published);
  return Number.isNaN(date.getTime()) ? '' : `, released ${date.toLocaleDateString()}`;
}

export function checkStatus(result, version) {
  if (result && result.available === true) {
    return { text: `Version ${result.latest} is available${releasedText(result.published)}.`, cls: 'new' };
  }
  return { text: `Velmora ${version} is the latest version.`, cls: '' };
}

export function installQuestion(result) {
  const paragraphs = [
    `Velmora will download the installer for version ${result.latest}, check it against its published checksum and start it.`,
    'Velmora then closes, so the installer can replace it. Start it again when the installer has finished.',
  ];
  if (result.installed !== true) {
    paragraphs.push('This copy is a portable copy, which the installer leaves as it is: it installs Velmora for your user account instead.');
  }
  return paragraphs.join('\n\n');
}

export function updateCheck(current) {
  const checkButton = h('button', { type: 'button', class: 'tb small' }, 'Check for updates');
  const installButton = h('button', { type: 'button', class: 'tb small primary', hidden: true }, 'Download and install…');
  const status = h('span', { class: 'update-status' });
  let last = null;
  const show = (text, cls = '') => {
    status.textContent = text;
    status.className = cls ? `update-status ${cls}` : 'update-status';
  };
  checkButton.addEventListener('click', async () => {
    checkButton.disabled = true;
    installButton.hidden = true;
    show('Checking…');
    try {
      last = await api().call('update:check');
      const s = checkStatus(last, current);
      show(s.text, s.cls);
      installButton.hidden = !(last && last.available === true);
    } catch (e) {
      show(`Could not check for updates: ${e.message}`, 'err');
    }
    checkButton.disabled = false;
  });
  installButton.addEventListener('click', async () => {
    if (!last) return;
    const ok = await confirmBox(`Update to Velmora ${last.latest}`, installQuestion(last), { ok: 'Download and install' });
    if (!ok) return;
    checkButton.disabled = true;
    installButton.disabled = true;
    show(`Downloading version ${last.latest}…`);
    try {
      const version = await api().call('update:install');
      show(`Starting the installer for version ${version}; Velmora is closing…`);
    } catch (e) {
      show(`Could not update: ${e.message}`, 'err');
      checkButton.disabled = false;
      installButton.disabled = false;
    }
  });
  return [checkButton, installButton, status];
}
