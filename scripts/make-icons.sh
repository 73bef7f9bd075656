#!/bin/sh
# Renders the product mark (src/mark.svg) into the application icons kept in
# desktop/icons/. A maintainer runs this after changing the mark and commits
# the results; the build itself never needs these tools.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
mark="$root/src/mark.svg"
out="$root/desktop/icons"

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "make-icons: '$1' not found; install the Debian package '$2'" >&2
    missing=yes
  fi
}

missing=no
need rsvg-convert librsvg2-bin
need icotool icoutils
need png2icns icnsutils
[ "$missing" = no ] || exit 1

if [ ! -f "$mark" ]; then
  echo "make-icons: $mark not found" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

render() {
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio \
    --output "$work/$1.png" "$mark"
}

for size in 16 24 32 48 64 128 256 512; do
  render "$size"
done

mkdir -p "$out"
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/256.png" "$out/128x128@2x.png"

# The 256 px image goes in as PNG: as a bitmap it would weigh a quarter of a
# megabyte, and every Windows release since Vista reads PNG entries.
icotool --create --bit-depth=32 --output="$work/icon.ico" \
  "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" \
  --raw="$work/256.png"
mv "$work/icon.ico" "$out/icon.ico"

png2icns "$work/icon.icns" \
  "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" >/dev/null
mv "$work/icon.icns" "$out/icon.icns"

echo "make-icons: wrote 32x32.png 128x128.png 128x128@2x.png icon.ico icon.icns to $out"
