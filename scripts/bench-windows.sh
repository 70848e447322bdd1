#!/bin/sh
# Times the real Vorn2.8bf of each width under Wine, as a host loads it, and prints the same
# tables as scripts/bench.sh without cv::flip: the 32-bit module, then the 64-bit one, each from
# several processes (PROCESSES, 3 by default). Extra arguments go to each process (for example
# --only rgb8).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-presets.sh windows windows-x64
for preset in windows windows-x64; do
    bench=build/$preset/bin/vorn_winbench.exe
    out=build/$preset/bench-runs
    mkdir -p "$out"
    rm -f "$out"/process-*.txt
    for process in $(seq "${PROCESSES:-3}"); do
        scripts/wine-run.sh "$bench" "$@" > "$out/process-$process.txt"
    done
    echo "Vorn2.8bf, $preset"
    scripts/wine-run.sh "$bench" --merge "$out"/process-*.txt
done
