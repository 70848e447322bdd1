#!/bin/sh
# Times the real Vorn2.8bf of each width under Wine, as a host loads it, and prints the same
# tables as scripts/bench.sh without cv::flip: the 32-bit module, then the 64-bit one, each from
# several processes (PROCESSES, 3 by default). Extra arguments go to each process (for example
# --only rgb8). AGAINST=REVISION loads that revision's module of the same width beside it, as a
# host loads a second plug-in, and times both in the same rounds; with REVERSED=1 that module is
# the benchmark's own and this build's the other, so that the order and placement the benchmark
# gives its own and the other show apart from the kernels. CORE=N pins each process.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build-presets.sh windows windows-x64
for preset in windows windows-x64; do
    against=""
    module=""
    if [ -n "${AGAINST:-}" ]; then
        against=$(scripts/bench-module.sh "$AGAINST" "$preset")
        if [ -n "${REVERSED:-}" ]; then
            module="$against"
            against="build/$preset/bin/Vorn2.8bf"
        fi
    fi
    bench=build/$preset/bin/vorn_winbench.exe
    out=build/$preset/bench-runs
    mkdir -p "$out"
    rm -f "$out"/process-*.txt
    for process in $(seq "${PROCESSES:-3}"); do
        ${CORE:+taskset -c "$CORE"} scripts/wine-run.sh "$bench" "$@" \
            ${module:+--module "$module"} ${against:+--against "$against"} \
            > "$out/process-$process.txt"
    done
    echo "${module:-Vorn2.8bf}, $preset"
    scripts/wine-run.sh "$bench" --merge "$out"/process-*.txt
done
