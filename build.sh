#!/bin/sh
# Builds everything (the vorn command natively, Vorn2.8bf with MinGW) and runs the demo:
# the built-in sample mirrored all three ways through the plug-in's ENTRYPOINT.
set -eu
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/build-presets.sh native-release windows
echo "built build/windows/bin/Vorn2.8bf and build/native-release/native/vorn"
build/native-release/native/vorn demo "${1:-vorn-demo}"
