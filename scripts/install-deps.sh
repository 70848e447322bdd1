#!/bin/sh
# Installs the Debian 12 packages the builds and tests need, if any are missing:
# the native toolchain and test libraries, libvips, giflib and libjxl (whose header vorn reads)
# for the vorn command, libjpeg-turbo's libraries for its lossless JPEG path, the independent
# image tools its tests check it with (jpegtran, djpeg and exiftran among them), man and col to
# read its installed man page, MinGW-w64 for both widths of Vorn2.8bf, and 32- and 64-bit Wine
# with Xvfb to run them; a one-node Slurm (slurm-wlm, munge) for the array job test, and Python
# and jq to read its JSON Lines reports.
# With --bench, also what the benchmarks use (libvips-tools for scripts/bench-vorn.sh, GNU
# parallel for scripts/bench-batch.sh).
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev pkg-config
libvips-dev libgif-dev libjxl-dev imagemagick netpbm libtiff-tools libimage-exiftool-perl
libgs-common zlib1g-dev webp libjxl-tools libopenjp2-tools pngcheck util-linux man-db
bsdextrautils g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64 xvfb xauth
slurm-wlm munge python3 jq libturbojpeg0-dev libjpeg62-turbo-dev libjpeg-turbo-progs exiftran"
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
