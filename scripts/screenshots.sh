#!/bin/sh
# Saves pictures of the direction dialog, the About box and a message box, as the real dialog
# manager draws them under Wine, into docs/images/ as PNG. Needs the Windows build.
set -eu
cd "$(dirname "$0")/.."

build=build/windows
scripts/install-deps.sh --screenshots
scripts/build-presets.sh windows >/dev/null

shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
scripts/wine-run.sh "$build/bin/vorn_wintests.exe" --screenshots "Z:$(echo "$shots" | tr / '\\')"

mkdir -p docs/images
for name in direction-dialog about-box message-box; do
    convert "$shots/$name.bmp" "docs/images/$name.png"
    echo "docs/images/$name.png"
done
