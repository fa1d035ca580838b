#!/bin/sh
# Velmora @VERSION@ for Linux (x86-64): installs for the current user, no root needed.
# Run it with no arguments. It unpacks into ~/.local/opt/velmora (a new folder renamed into
# place, so a running copy keeps its files), links ~/.local/bin/velmora, adds a desktop entry
# and an icon, and writes the "uninstall" script beside the program.
set -eu

version='@VERSION@'
payload_line=@PAYLOAD_LINE@

if [ -z "${HOME:-}" ]; then
  echo "Velmora setup: HOME is not set" >&2
  exit 1
fi
prefix="$HOME/.local"
target="$prefix/opt/velmora"
case "${XDG_DATA_HOME:-}" in
  /*) data="$XDG_DATA_HOME" ;;
  *) data="$HOME/.local/share" ;;
esac
desktop_file="$data/applications/com.velmora.app.desktop"
icon_file="$data/icons/hicolor/scalable/apps/com.velmora.app.svg"

# One word for sh: single-quoted, with embedded quotes spelled out.
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# One argument of a desktop entry's Exec key: double-quoted with its reserved characters
# escaped, then backslashes doubled for the key's string level.
exec_argument() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')"
}

write_uninstall() {
  {
    echo '#!/bin/sh'
    echo "# Removes Velmora $version, installed for this user. Settings stay in the data folder."
    echo 'set -eu'
    echo "if [ \"\$(readlink $(quote "$prefix/bin/velmora") 2>/dev/null)\" = $(quote "$target/velmora") ]; then"
    echo "  rm -f $(quote "$prefix/bin/velmora")"
    echo 'fi'
    echo "rm -f $(quote "$desktop_file") $(quote "$icon_file")"
    echo "rm -rf $(quote "$target")"
    echo 'echo "Velmora is removed."'
  } >"$1"
  chmod 755 "$1"
}

write_desktop_entry() {
  mkdir -p "$(dirname "$desktop_file")" "$(dirname "$icon_file")"
  cp "$target/com.velmora.app.svg" "$icon_file"
  {
    echo '[Desktop Entry]'
    echo 'Type=Application'
    echo 'Name=Velmora'
    echo 'Comment=Log viewer for local files, SSH hosts, Docker and OpenShift'
    echo "Exec=$(exec_argument "$target/velmora")"
    echo 'Icon=com.velmora.app'
    echo 'Terminal=false'
    echo 'Categories=Development;Utility;'
  } >"$desktop_file.tmp"
  mv -f "$desktop_file.tmp" "$desktop_file"
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$(dirname "$desktop_file")" || true
  fi
}

mkdir -p "$prefix/opt" "$prefix/bin"
staging=$(mktemp -d "$prefix/opt/.velmora-new.XXXXXX")
trap 'rm -rf "$staging"' EXIT
tail -n +"$payload_line" "$0" | tar -xzf - --no-same-owner -C "$staging"
write_uninstall "$staging/uninstall"
chmod 755 "$staging"

if [ -e "$target" ] || [ -L "$target" ]; then
  old=$(mktemp -d "$prefix/opt/.velmora-old.XXXXXX")
  mv "$target" "$old/velmora"
  mv "$staging" "$target"
  rm -rf "$old"
else
  mv "$staging" "$target"
fi

if [ -x "$target/velmora" ]; then
  ln -sfn "$target/velmora" "$prefix/bin/velmora"
  write_desktop_entry
fi
echo "Velmora $version is installed in $target."
echo "Start it with $prefix/bin/velmora; remove it with $target/uninstall."
exit 0
