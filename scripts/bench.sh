#!/bin/sh
# Times the Start pass against memcpy, a streaming copy and cv::flip and prints the tables:
# several processes (PROCESSES, 3 by default), each timing every case cold and warm over a
# number of interleaved rounds, then the medians of their medians. Extra arguments go to each
# process (for example --only rgb8, --rounds 21).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build-presets.sh native-release
bench=build/native-release/native/vorn_bench
out=build/native-release/bench-runs
mkdir -p "$out"
rm -f "$out"/process-*.txt
for process in $(seq "${PROCESSES:-3}"); do
    "$bench" "$@" > "$out/process-$process.txt"
done
"$bench" --merge "$out"/process-*.txt
