// Text colours made readable on a background: relative luminance and contrast ratio as the
// usual accessibility formulas define them, and a colour's lightness moved, its hue and
// saturation kept, until it reaches a ratio. No DOM.

// The least ratio for normal text.
export const MIN_TEXT_CONTRAST = 4.5;
// Aimed above it: colours are rounded to whole channel values and tinted rows are drawn by the
// engine, which rounds again.
const ROUNDING_MARGIN = 0.1;

// "#rgb", "#rrggbb", "rgb(r, g, b)" or "rgba(r, g, b, a)" as {r, g, b, a} (0-255, alpha 0-1),
// or null.
export function parseColor(text) {
  const s = String(text ?? '').trim();
  let m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(s);
  if (m) {
    const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
    return { r: parseInt(hex.slice(0, 2), 16), g: parseInt(hex.slice(2, 4), 16), b: parseInt(hex.slice(4, 6), 16), a: 1 };
  }
  m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/i.exec(s);
  if (!m) return null;
  return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]), a: m[4] === undefined ? 1 : Number(m[4]) };
}

// A colour with alpha drawn over an opaque one.
export function over(top, under) {
  const a = top.a;
  const mix = (k) => top[k] * a + under[k] * (1 - a);
  return { r: mix('r'), g: mix('g'), b: mix('b'), a: 1 };
}

function channel(v) {
  const c = v / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function luminance({ r, g, b }) {
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

export function contrastRatio(a, b) {
  const x = luminance(a);
  const y = luminance(b);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

function toHsl({ r, g, b }) {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return { h: 0, s: 0, l };
  const s = d / (1 - Math.abs(2 * l - 1));
  let h;
  if (max === R) h = ((G - B) / d) % 6;
  else if (max === G) h = (B - R) / d + 2;
  else h = (R - G) / d + 4;
  return { h: (h * 60 + 360) % 360, s, l };
}

function fromHsl({ h, s, l }) {
  const c = (1 - Math.abs(2 * l - 1)) * s;
  const x = c * (1 - Math.abs(((h / 60) % 2) - 1));
  const m = l - c / 2;
  const [r, g, b] = h < 60 ? [c, x, 0] : h < 120 ? [x, c, 0] : h < 180 ? [0, c, x]
    : h < 240 ? [0, x, c] : h < 300 ? [x, 0, c] : [c, 0, x];
  return { r: Math.round((r + m) * 255), g: Math.round((g + m) * 255), b: Math.round((b + m) * 255), a: 1 };
}

export function toHex({ r, g, b }) {
  return `#${[r, g, b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;
}

// The colour nearest to `fg` in lightness, same hue and saturation, whose ratio against every one
// of `backgrounds` is at least `min`: darker on light backgrounds, lighter on dark ones. A colour
// that already reaches it comes back unchanged; one that cannot be text there is returned as is.
export function readableColor(fg, backgrounds, min = MIN_TEXT_CONTRAST) {
  const colour = parseColor(fg);
  const list = (Array.isArray(backgrounds) ? backgrounds : [backgrounds]).map(parseColor).filter(Boolean);
  if (!colour || list.length === 0) return fg;
  const enough = (c) => list.every((bg) => contrastRatio(c, bg) >= min);
  if (enough(colour)) return fg;
  const hsl = toHsl(colour);
  const lightBackground = list.reduce((sum, bg) => sum + luminance(bg), 0) / list.length > 0.18;
  // Lightness from the colour's own towards black or white: the first that reaches the ratio.
  let near = hsl.l;
  let far = lightBackground ? 0 : 1;
  if (!enough(fromHsl({ ...hsl, l: far }))) return fg;
  for (let step = 0; step < 24; step++) {
    const mid = (near + far) / 2;
    if (enough(fromHsl({ ...hsl, l: mid }))) far = mid;
    else near = mid;
  }
  return toHex(fromHsl({ ...hsl, l: far }));
}

// Highlight rules with each text colour made readable: on the rule's own background when it has
// one, else on every background a row of the view can have. The stored rules keep their colours.
export function readableRules(list, backgrounds) {
  return (Array.isArray(list) ? list : []).map((r) => {
    if (!r || typeof r !== 'object' || !r.fg) return r;
    const fg = readableColor(r.fg, r.bg ? [r.bg] : backgrounds, MIN_TEXT_CONTRAST + ROUNDING_MARGIN);
    return fg === r.fg ? r : { ...r, fg };
  });
}
