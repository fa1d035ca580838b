// The page's icons, drawn as small inline SVG in the text's colour. A symbol character would show
// as an empty box wherever no installed font has its glyph; a drawing looks the same on every
// machine and follows the theme.

// The inner shapes of each icon on a 24 × 24 grid, stroked with the current colour unless filled.
const SHAPES = {
  file: '<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4M9 12h6M9 16h6"/>',
  remote: '<path d="M4 8h15M15 4l4 4-4 4M20 16H5M9 12l-4 4 4 4"/>',
  container: '<rect x="4" y="4" width="16" height="16" rx="2"/><rect x="8.5" y="8.5" width="7" height="7" rx="1"/>',
  cluster: '<circle cx="12" cy="12" r="7"/><circle cx="12" cy="12" r="2"/>'
    + '<path d="M12 2v8M12 14v8M2 12h8M14 12h8M4.9 4.9l5.7 5.7M13.4 13.4l5.7 5.7M19.1 4.9l-5.7 5.7M10.6 13.4l-5.7 5.7"/>',
  terminal: '<path d="M5 7l5 5-5 5M12 18h7"/>',
  highlighter: '<path d="M15 4l5 5L10 19H5v-5z"/><path d="M13 6l5 5M4 21h16"/>',
  gear: '<circle cx="12" cy="12" r="3"/><circle cx="12" cy="12" r="7"/>'
    + '<path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9L7 7M17 17l2.1 2.1M19.1 4.9L17 7M7 17l-2.1 2.1"/>',
  contrast: '<circle cx="12" cy="12" r="8"/><path d="M12 4a8 8 0 0 1 0 16z" fill="currentColor"/>',
  menu: '<path d="M4 6h16M4 12h16M4 18h16"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  minus: '<path d="M5 12h14"/>',
  follow: '<path d="M12 4v12M7 11l5 5 5-5M5 20h14"/>',
  group: '<rect x="4" y="4" width="11" height="11" rx="1.5"/><path d="M9 19a1.5 1.5 0 0 0 1.5 1.5h8A1.5 1.5 0 0 0 20 19v-8a1.5 1.5 0 0 0-1.5-1.5H15"/>',
  wrap: '<path d="M19 5v7a3 3 0 0 1-3 3H6M10 11l-4 4 4 4"/>',
  sources: '<rect x="4" y="4" width="16" height="16" rx="2"/><path d="M6 4h4v16H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z" fill="currentColor"/>',
  export: '<path d="M12 4v10M8 10l4 4 4-4M4 15v4h16v-4"/>',
  clear: '<path d="M9 5h11v14H9l-6-7z"/><path d="M12 9l5 6M17 9l-5 6"/>',
  search: '<circle cx="10" cy="10" r="6"/><path d="M14.5 14.5L20 20"/>',
  up: '<path d="M12 19V5M6 11l6-6 6 6"/>',
  down: '<path d="M12 5v14M6 13l6 6 6-6"/>',
  right: '<path d="M5 12h14M13 6l6 6-6 6"/>',
  prev: '<path d="M16 5v14L6 12z" fill="currentColor"/>',
  next: '<path d="M8 5v14l10-7z" fill="currentColor"/>',
  bookmark: '<path d="M6 3h12v18l-6-5-6 5z"/>',
  close: '<path d="M6 6l12 12M18 6L6 18"/>',
  clock: '<circle cx="12" cy="12" r="8"/><path d="M12 7v5h4"/>',
  star: '<path d="M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z" fill="currentColor"/>',
  refresh: '<path d="M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5"/>',
  key: '<circle cx="8" cy="15" r="4"/><path d="M11 12l9-9M16 7l3 3M14 9l2 2"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="1" fill="currentColor"/>',
  grip: '<g fill="currentColor" stroke="none"><circle cx="9" cy="6" r="1.6"/><circle cx="15" cy="6" r="1.6"/>'
    + '<circle cx="9" cy="12" r="1.6"/><circle cx="15" cy="12" r="1.6"/><circle cx="9" cy="18" r="1.6"/><circle cx="15" cy="18" r="1.6"/></g>',
  none: '<circle cx="12" cy="12" r="7"/><path d="M6 18L18 6"/>',
  folder: '<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z"/>',
  link: '<path d="M4 5v6a4 4 0 0 0 4 4h11M15 11l4 4-4 4"/>',
};

const SVG_OPEN = '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" '
  + 'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">';

function draw(el, name) {
  const shapes = SHAPES[name];
  if (!shapes) throw new Error(`There is no icon named ${name}.`);
  el.classList.add('icon');
  el.dataset.icon = name;
  el.innerHTML = `${SVG_OPEN}${shapes}</svg>`;
  return el;
}

// An icon element. `place` is "lead" for an icon before its text, "trail" for one after it, and
// absent for an icon that stands alone.
export function icon(name, place) {
  const el = document.createElement('span');
  if (place) el.classList.add(place);
  return draw(el, name);
}

// Draws the placeholders of the page's skeleton: every element with a `data-icon` name.
export function drawIcons(root = document) {
  for (const el of root.querySelectorAll('[data-icon]')) draw(el, el.dataset.icon);
}
