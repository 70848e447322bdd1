#!/bin/sh
# Runs the whole test suite: the native tests under AddressSanitizer and UBSan, the hostile
# input table again on the release build (where address-space limits apply as users set
# them), both real Vorn2.8bf modules under Wine, 32-bit and 64-bit (loader, resources, dialogs,
# guard-page sweep), a one-minute fuzz, and the README's Slurm array job on a one-node Slurm.
set -eu
cd "$(dirname "$0")"

scripts/install-deps.sh
scripts/build-presets.sh native-debug native-release windows windows-x64 fuzz
ctest --preset native-debug
ctest --preset native-release-hostile
ctest --preset windows
ctest --preset windows-x64
ctest --preset fuzz
tools/vorn/batch/tests/slurm-array-test.sh build/native-release
