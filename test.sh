#!/bin/sh
# Runs the whole test suite: the native tests under AddressSanitizer and UBSan, the real
# Vorn2.8bf under Wine (loader, resources, dialogs, guard-page sweep), and a one-minute fuzz.
set -eu
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/build-presets.sh native-debug windows fuzz
ctest --preset native-debug
ctest --preset windows
ctest --preset fuzz
