#!/bin/sh
# Builds the module of another revision for the benchmarks' --against and prints its path: for
# the preset native-release a shared object that exports ENTRYPOINT alone, built from that
# revision's own module library with its release flags; for windows and windows-x64 its
# Vorn2.8bf, under a name of its own so that a host can load it beside this build's. The
# revision's files are taken from git into build/modules/COMMIT, never into the work tree.
# Usage: scripts/bench-module.sh REVISION PRESET
set -eu
cd "$(dirname "$0")/.."

revision=$(git rev-parse --verify "$1^{commit}")
preset="$2"
short=$(git rev-parse --short "$revision")
tree="build/modules/$short"
if [ ! -f "$tree/CMakeLists.txt" ]; then
    mkdir -p "$tree"
    git archive "$revision" | tar -x -C "$tree"
fi

case "$preset" in
    native-release)
        (cd "$tree" && cmake --preset native-release -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
            >&2 && cmake --build --preset native-release --target vorn_module win32emu \
            >&2)
        libraries="$tree/build/native-release/native"
        module="$tree/vorn-module-$short.so"
        printf '{ global: ENTRYPOINT; local: *; };\n' > "$tree/exports.map"
        c++ -shared -o "$module" -Wl,--version-script="$tree/exports.map" \
            -Wl,--whole-archive "$libraries/libvorn_module.a" -Wl,--no-whole-archive \
            "$libraries/libwin32emu.a"
        ;;
    windows | windows-x64)
        (cd "$tree" && cmake --preset "$preset" >&2 &&
            cmake --build --preset "$preset" --target Vorn2 >&2)
        module="build/$preset/bin/Vorn2-$short.8bf"
        mkdir -p "build/$preset/bin"
        cp "$tree/build/$preset/bin/Vorn2.8bf" "$module"
        ;;
    *)
        echo "bench-module.sh: no module for the preset $preset" >&2
        exit 2
        ;;
esac
echo "$module"
