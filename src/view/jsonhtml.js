// A value as indented JSON in HTML, its keys, strings, numbers and words in spans of their own
// classes for colour. The text is escaped: the result may go into `h`'s `html` attribute.

const JSON_TOKEN_RE = /("(?:\\.|[^"\\])*")(\s*:)?|\b(?:true|false|null)\b|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g;

function escapeAngles(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function jsonToken(token, quoted, colon) {
  if (quoted) return colon ? `<span class="k">${quoted}</span>${colon}` : `<span class="s">${quoted}</span>`;
  const cls = token === 'true' || token === 'false' || token === 'null' ? 'b' : 'n';
  return `<span class="${cls}">${token}</span>`;
}

export function jsonHtml(obj) {
  const text = JSON.stringify(obj, null, 2);
  if (text === undefined) return '';
  return escapeAngles(text).replace(JSON_TOKEN_RE, jsonToken);
}
