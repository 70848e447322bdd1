#!/bin/sh
# Runs the whole test suite: the native tests under AddressSanitizer and UBSan, both real
# Vorn2.8bf modules under Wine, 32-bit and 64-bit (loader, resources, dialogs, guard-page
# sweep), and a one-minute fuzz.
set -eu
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/build-presets.sh native-debug windows windows-x64 fuzz
ctest --preset native-debug
ctest --preset windows
ctest --preset windows-x64
ctest --preset fuzz
