#!/bin/sh
# Fuzzes the module through ENTRYPOINT with random host records and call sequences
# (libFuzzer, ASan, UBSan) for the given number of seconds (default 600). New inputs collect
# in build/fuzz/corpus; a finding is written as build/fuzz/crash-*.
set -eu
cd "$(dirname "$0")/.."

seconds="${1:-600}"
scripts/install-deps.sh
scripts/build-presets.sh fuzz
cd build/fuzz
mkdir -p corpus
native/vorn_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
    corpus ../../fuzz/corpus
