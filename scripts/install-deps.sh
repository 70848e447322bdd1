#!/bin/sh
# Installs the Debian 12 packages the builds and tests need, if any are missing:
# the native toolchain and test libraries, libvips for the vorn command and the independent
# image tools its tests check it with, man and col to read its installed man page, MinGW-w64
# for both widths of Vorn2.8bf, and 32- and 64-bit Wine with Xvfb to run them.
# With --bench, also what the benchmarks use (libvips-tools for scripts/bench-vorn.sh, GNU
# parallel for scripts/bench-batch.sh).
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev pkg-config
libvips-dev imagemagick netpbm libtiff-tools libimage-exiftool-perl libgs-common zlib1g-dev
libjpeg62-turbo-dev
pngcheck util-linux man-db bsdextrautils g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386
wine64 xvfb xauth"
case "${1:-}" in
    --bench) packages="$packages libopencv-dev libvips-tools time parallel" ;;
    --screenshots) ;;  # its image converter is always installed, for the vorn tests
esac

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

as_root=""
if [ "$(id -u)" != 0 ]; then
    as_root="sudo"
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -q i386; then
    $as_root dpkg --add-architecture i386
fi
$as_root apt-get update -q
# shellcheck disable=SC2086
$as_root apt-get install -y -q $missing
