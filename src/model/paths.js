// The names sources are labelled with, taken from their paths. Two rules, each where its users
// need it; they differ only for a path that ends in a separator.

// What follows the last "/" or "\": the label of a file opened from the file chooser or a drop.
// Those are always file paths; a path ending in a separator names no file and gives "".
export function pathTail(path) {
  const text = String(path);
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

// The last non-empty part: the label of a path typed into the open-source dialog, where a folder
// written with a trailing "/" ("/var/log/app/") is still named ("app"). A path of separators only
// is its own label.
export function lastPathPart(path) {
  const parts = String(path).split(/[/\\]/).filter((part) => part !== '');
  return parts.length ? parts[parts.length - 1] : String(path);
}
