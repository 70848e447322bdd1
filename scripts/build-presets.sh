#!/bin/sh
# Configures and builds each named CMake preset, in order.
set -eu
cd "$(dirname "$0")/.."
for preset in "$@"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
done
