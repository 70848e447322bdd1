#!/bin/sh
# Times the Start pass against memcpy, a streaming copy and cv::flip and prints the tables:
# several processes (PROCESSES, 3 by default), each timing every case cold and warm over a
# number of interleaved rounds, then the medians of their medians. Extra arguments go to each
# process (for example --only rgb8, --rounds 21). AGAINST=REVISION times that revision's
# module too, in the same rounds on the same images, and adds the table of this module's time
# over its; CORE=N pins each process to that processor.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build-presets.sh native-release
if [ -n "${AGAINST:-}" ]; then
    set -- "$@" --against "$(scripts/bench-module.sh "$AGAINST" native-release)"
fi
bench=build/native-release/native/vorn_bench
out=build/native-release/bench-runs
mkdir -p "$out"
rm -f "$out"/process-*.txt
for process in $(seq "${PROCESSES:-3}"); do
    ${CORE:+taskset -c "$CORE"} "$bench" "$@" > "$out/process-$process.txt"
done
"$bench" --merge "$out"/process-*.txt
