#!/bin/sh
# Times the real Vorn2.8bf of each width under Wine, as a host loads it, and prints the same
# tables as scripts/bench.sh without cv::flip: the 32-bit module, then the 64-bit one. An
# argument runs only the cases whose name contains it (for example rgb8).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-presets.sh windows windows-x64
scripts/wine-run.sh build/windows/bin/vorn_winbench.exe "$@"
scripts/wine-run.sh build/windows-x64/bin/vorn_winbench.exe "$@"
