// Reading a pasted `oc login` command and deciding what the login dialog says and saves. No DOM
// here: the dialog renders these texts as text nodes (servers and names are outside text).

export const OPENSHIFT_TOKEN_PREFIX = 'sha256~';

const HOW_TO = 'In the OpenShift console, open your user menu (top right) → Copy login command → '
  + 'Display token, and paste the “Log in with this token” command here.';

function unquote(value) {
  return value.replace(/^['"]/, '').replace(/['"]$/, '');
}

// Flags count only at the start of a word: a token may hold "-s " or end in "-s".
export function parseOcLogin(text) {
  const line = String(text ?? '').trim().replace(/[\r\n]+/g, ' ');
  const token = line.match(/(?:^|\s)--token(?:=|\s+)(\S+)/);
  const server = line.match(/(?:^|\s)(?:--server|-s)(?:=|\s+)(\S+)/) || line.match(/(?:^|\s)(https:\/\/\S+)/);
  if (!token || !server) return null;
  return {
    token: unquote(token[1]),
    server: unquote(server[1]),
    insecure: /(?:^|\s)--insecure-skip-tls-verify(?:=true)?(?:\s|$)/.test(line),
  };
}

export function clusterNameFromServer(server) {
  const text = String(server ?? '');
  try {
    const host = new URL(text).hostname;
    return host ? host.replace(/^api\./, '') : text;
  } catch {
    return text;
  }
}

export function sameServer(a, b) {
  const norm = (s) => String(s ?? '').replace(/\/+$/, '').toLowerCase();
  return norm(a) === norm(b);
}

// The refusal when a relogin's server is not the target cluster's; null when it may go ahead.
export function serverMismatchText(target, login) {
  if (!target || !login || target.authMode !== 'token' || !target.server) return null;
  if (sameServer(login.server, target.server)) return null;
  return `This login is for ${login.server}, but “${target.name}” uses ${target.server}.`;
}

// The live message under the pasted text; it never shows the token.
export function loginFeedback(text, target) {
  if (!String(text ?? '').trim()) return '';
  const login = parseOcLogin(text);
  if (!login) return 'Could not find --token and --server in this text';
  return serverMismatchText(target, login) ?? `✔ Server ${login.server} · token …`;
}

export function loginTitle(target) {
  return target ? `Log in again: ${target.name}` : 'Log in with an oc login command';
}

export function loginButtonLabel(target) {
  return target ? 'Log in' : 'Save & connect';
}

function runsOcLogin(target) {
  return target.authMode === 'current' && target.cli !== 'kubectl';
}

export function loginIntro(target) {
  if (!target) return HOW_TO;
  let intro = `The login token for “${target.name}” was rejected. ${HOW_TO}`;
  if (runsOcLogin(target)) {
    const where = target.via && target.via !== 'local' ? 'on the SSH host' : 'on this PC';
    intro += ` Velmora runs oc login with it ${where}.`;
  }
  return intro;
}

// The profile a login without a target saves: the first token profile with exactly this server
// (a trailing "/" makes another server here), else a new one named after the server.
export function clusterToSave(clusters, login, insecure) {
  const existing = (clusters ?? []).find((c) => c.authMode === 'token' && c.server === login.server);
  if (existing) return { ...existing, insecure };
  return {
    name: clusterNameFromServer(login.server),
    cli: 'oc',
    via: 'local',
    authMode: 'token',
    server: login.server,
    insecure,
  };
}
