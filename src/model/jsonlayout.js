// Whether a parsed JSON value can be laid out as indented text for the details pane. A deeply
// nested value grows its text with the square of its depth (each level indents every line below
// it): a 20 KB line of depth 10,000 would become some 200 million characters.
export const MAX_LAYOUT_DEPTH = 200;
export const MAX_LAYOUT_CHARS = 2000000;

const INDENT = 2;

// Walks the value without recursion, adding up the indented text it would make; stops as soon as
// a bound is passed. Answers null when it fits, else the reason in the words the pane shows.
export function jsonLayoutLimit(value) {
  const stack = [[value, 0]];
  let chars = 0;
  while (stack.length > 0) {
    const [v, depth] = stack.pop();
    if (depth > MAX_LAYOUT_DEPTH) return `nested more than ${MAX_LAYOUT_DEPTH} levels deep`;
    chars += depth * INDENT + 1 + (v !== null && typeof v === 'object' ? 2 : String(v).length + 2);
    if (chars > MAX_LAYOUT_CHARS) return 'too large to lay out';
    if (v === null || typeof v !== 'object') continue;
    for (const key of Object.keys(v)) {
      chars += Array.isArray(v) ? 0 : key.length + 4;
      stack.push([v[key], depth + 1]);
    }
  }
  return null;
}
