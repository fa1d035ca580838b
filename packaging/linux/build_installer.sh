#!/bin/sh
# Packs programs and the icon behind the installer's sh header.
# Usage: build_installer.sh OUTPUT VERSION HEADER ICON PROGRAM...
set -eu
output=$1
version=$2
header=$3
icon=$4
shift 4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/payload"
for program in "$@"; do
  cp "$program" "$work/payload/"
done
cp "$icon" "$work/payload/com.velmora.app.svg"

# The payload starts on the line after the header's last one.
payload_line=$(( $(wc -l <"$header") + 1 ))
sed -e "s/@VERSION@/$version/g" -e "s/@PAYLOAD_LINE@/$payload_line/" "$header" >"$work/setup.run"
tar -czf - --owner=0 --group=0 --numeric-owner -C "$work/payload" . >>"$work/setup.run"
chmod 755 "$work/setup.run"
mv -f "$work/setup.run" "$output"
