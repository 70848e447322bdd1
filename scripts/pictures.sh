#!/bin/sh
# Draws the pictures of docs/how-it-works.md again, from recorded runs of the module through
# ENTRYPOINT on the host emulator, into docs/images/how-it-works/ (vorn-explain guide).
# Commit what changes: a test fails while the committed pictures differ from what the code draws.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-presets.sh native-release >/dev/null
rm -f docs/images/how-it-works/*.svg
build/native-release/native/vorn-explain guide docs/images/how-it-works
