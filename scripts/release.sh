#!/bin/sh
# Builds both Windows modules and packs them into build/release/Vorn2-2.0-windows.zip:
# Vorn2-x86/Vorn2.8bf for 32-bit hosts, Vorn2-x64/Vorn2.8bf for 64-bit hosts, and INSTALL.txt.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-presets.sh windows windows-x64
cpack --config packaging/CPackConfig.cmake
