#!/bin/sh
# Builds everything (the vorn command natively, Vorn2.8bf for 32-bit and for 64-bit hosts with
# MinGW) and runs the demo: the built-in sample mirrored all three ways through the plug-in's
# ENTRYPOINT.
set -eu
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/build-presets.sh native-release windows windows-x64
echo "built build/windows/bin/Vorn2.8bf (32-bit hosts), build/windows-x64/bin/Vorn2.8bf (64-bit hosts)"
echo "and build/native-release/native/vorn"
build/native-release/native/vorn demo "${1:-vorn-demo}"
