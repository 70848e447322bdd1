#!/bin/sh
# Times vorn mirror beside vips flip and ImageMagick's convert -flop on the same files with the
# same output settings, in one run, and prints each time as a ratio to vips flip, with each
# run's peak memory: an 8000x6000 RGB8 PNG to PNG, a 16-bit RGB uncompressed TIFF to TIFF and a
# JPEG to JPEG at quality 90. RUNS=N takes the best of N runs (default 3); the files live in a
# memory-backed folder, since the disk's write-back makes write times vary run to run.
# BASELINE=PATH also times another vorn build (an earlier one, say) in the same run: against a
# build without it, what vorn's read-back check of its output costs.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build-presets.sh native-release >/dev/null
vorn=$(pwd)/build/native-release/native/vorn
baseline=${BASELINE:+$(realpath "$BASELINE")}
runs=${RUNS:-3}
work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/vorn-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A picture with photo-like detail: smooth noise, different in each channel.
for seed in 1 2 3; do
    vips perlin "band$seed.v" 8000 6000 --cell-size 128 --seed "$seed"
done
vips bandjoin "band1.v band2.v band3.v" bands.v
vips linear bands.v rgb.v 127 128 --uchar
vips copy rgb.v in.png
vips cast rgb.v rgb16.v ushort --shift
vips copy rgb16.v in.tif
vips copy rgb.v "in.jpg[Q=90]"
rm -f ./*.v

# The best elapsed time of $runs runs, and the peak memory of that run: "seconds kilobytes".
best() {
    best_time="" best_memory=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "%e %M" -o timing.txt "$@" >/dev/null 2>&1
        read -r seconds kilobytes <timing.txt
        if [ -z "$best_time" ] || awk "BEGIN { exit !($seconds < $best_time) }"; then
            best_time=$seconds best_memory=$kilobytes
        fi
        i=$((i + 1))
    done
    echo "$best_time $best_memory"
}

printf '%-5s %-13s %8s %10s %10s\n' file tool seconds "x vips" "peak MiB"
for case in png tif jpg; do
    case $case in
        png)
            # zlib level 6 and no row filter, as libvips writes by default: ImageMagick 6.9
            # writes unfiltered rows for a ones digit of 1 (0 has it choose filters row by row).
            vips_out=out.png magick_settings="-quality 61" vorn_settings=""
            ;;
        tif) vips_out=out.tif magick_settings="-compress none" vorn_settings="" ;;
        jpg) vips_out="out.jpg[Q=90]" magick_settings="-quality 90" vorn_settings="--quality 90" ;;
    esac
    set -- $(best vips flip "in.$case" "$vips_out" horizontal)
    vips_time=$1 vips_memory=$2
    # shellcheck disable=SC2086
    set -- $(best "$vorn" mirror --direction horizontal $vorn_settings "in.$case" "out.$case")
    vorn_time=$1 vorn_memory=$2
    if [ -n "$baseline" ]; then
        # shellcheck disable=SC2086
        set -- $(best "$baseline" mirror --direction horizontal $vorn_settings "in.$case" "out.$case")
        baseline_time=$1 baseline_memory=$2
    fi
    # shellcheck disable=SC2086
    set -- $(best convert "in.$case" -flop $magick_settings "out.$case")
    magick_time=$1 magick_memory=$2
    for tool in "vorn mirror" ${baseline:+"vorn baseline"} "vips flip" "convert -flop"; do
        case $tool in
            "vorn baseline") seconds=$baseline_time kilobytes=$baseline_memory ;;
            vorn*) seconds=$vorn_time kilobytes=$vorn_memory ;;
            vips*) seconds=$vips_time kilobytes=$vips_memory ;;
            *) seconds=$magick_time kilobytes=$magick_memory ;;
        esac
        printf '%-5s %-13s %8.2f %10.2f %10d\n' "$case" "$tool" "$seconds" \
            "$(awk "BEGIN { print $seconds / $vips_time }")" $((kilobytes / 1024))
    done
done
echo "decoded: $(( 8000 * 6000 * 3 / 1048576 )) MiB at 8 bits, $(( 8000 * 6000 * 6 / 1048576 )) MiB at 16 bits; best of $runs runs"
