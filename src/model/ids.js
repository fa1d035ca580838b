// Ids the page makes for its own records (tabs, sources, rules): a prefix and a random tail.
export function uid(p = 'id') {
  let tail = '';
  // Math.random() may be 0 or have few digits in base 36; an empty tail is no id.
  while (!tail) tail = Math.random().toString(36).slice(2, 10);
  return `${p}-${tail}`;
}
