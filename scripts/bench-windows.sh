#!/bin/sh
# Times the real Vorn2.8bf under Wine, as a host loads it, and prints the same tables as
# scripts/bench.sh without cv::flip: the 32-bit module, and the 64-bit one where its preset
# exists. An argument runs only the cases whose name contains it (for example rgb8).
set -eu
cd "$(dirname "$0")/.."

scripts/build-presets.sh windows
scripts/wine-run.sh build/windows/bin/vorn_winbench.exe "$@"
