#!/bin/sh
# Times the Start pass against memcpy and cv::flip in one run and prints the ratio table.
# Extra arguments go to Google Benchmark (for example --benchmark_filter=rgb8).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build-presets.sh native-release
build/native-release/native/vorn_bench --benchmark_color=false "$@"
