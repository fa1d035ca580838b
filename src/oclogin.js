// Reading a pasted `oc login` command (as the OpenShift console copies it). Pure; runs under node.

// Flags count only at the start of a word: a token may hold "-s " itself.
const TOKEN_RE = /(?:^|\s)--token(?:=|\s+)(\S+)/;
const SERVER_RE = /(?:^|\s)(?:--server|-s)(?:=|\s+)(\S+)/;
const BARE_URL_RE = /(?:^|\s)(https:\/\/\S+)/;
const INSECURE_RE = /(?:^|\s)--insecure-skip-tls-verify(?:=true)?(?:\s|$)/;

function unquote(value) {
  return value.replace(/^["']/, '').replace(/["']$/, '');
}

// {token, server, insecure}, or null when the text holds no token or no server.
export function parseOcLogin(text) {
  const flat = String(text ?? '').trim().replace(/[\r\n]+/g, ' ');
  const token = TOKEN_RE.exec(flat)?.[1];
  const server = (SERVER_RE.exec(flat) ?? BARE_URL_RE.exec(flat))?.[1];
  if (!token || !server) return null;
  return { token: unquote(token), server: unquote(server), insecure: INSECURE_RE.test(flat) };
}

// The API server's host name without a leading "api." and without the port; the text itself
// when it is no URL.
export function clusterNameFromServer(server) {
  try {
    return new URL(server).hostname.replace(/^api\./, '');
  } catch {
    return String(server);
  }
}
