#!/bin/sh
# Times vorn mirror on a folder of 200 JPEGs of 4000x3000 (made here) with -j at its default,
# one job per core, against GNU parallel running vips flip with the same number of jobs and
# against ImageMagick's mogrify -flop with its own threading, all writing JPEG at quality 90,
# in one run. Prints each time as a ratio to the parallel vips run, with the batch's peak
# memory: the most that all of its processes held at once, sampled every 50 ms.
# FILES=N and SIZE=WxH change the folder; the files live in a memory-backed folder.
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build-presets.sh native-release >/dev/null
vorn=$(pwd)/build/native-release/native/vorn
files=${FILES:-200}
size=${SIZE:-4000x3000}
width=${size%x*} height=${size#*x}
jobs=$(nproc)
work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/vorn-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# One picture with photo-like detail (smooth noise, different in each channel), and the
# folder's files made from it, each rolled by a different amount so that no two are alike.
for seed in 1 2 3; do
    vips perlin "band$seed.v" "$width" "$height" --cell-size 128 --seed "$seed"
done
vips bandjoin "band1.v band2.v band3.v" bands.v
vips linear bands.v picture.v 127 128 --uchar
mkdir in
seq 1 "$files" | xargs -P "$jobs" -I{} sh -c \
    'vips wrap picture.v "in/photo-$1.jpg[Q=90]" --x $(($1 * 37)) --y $(($1 * 23))' sh {}
rm -f ./*.v

# Runs the shell command line in a session of its own; prints "seconds peak-KiB", the peak
# being what the session's processes held together.
measure() {
    start=$(date +%s.%N)
    setsid sh -c "$1" >/dev/null 2>&1 &
    leader=$!
    peak=0
    while kill -0 "$leader" 2>/dev/null; do
        held=$(ps -o rss= -s "$leader" 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }')
        [ "$held" -gt "$peak" ] && peak=$held
        sleep 0.05
    done
    wait "$leader" || echo "warning: $1 failed" >&2
    end=$(date +%s.%N)
    echo "$(awk "BEGIN { print $end - $start }") $peak"
}

vorn_run="'$vorn' mirror -d h --quality 90 -O out in"
vips_run="mkdir out && parallel --will-cite -j $jobs vips flip {} 'out/{/}[Q=90]' horizontal ::: in/*.jpg"
mogrify_run="mkdir out && mogrify -path out -flop -quality 90 in/*.jpg"

printf '%-22s %8s %10s %10s\n' tool seconds "x vips" "peak MiB"
for tool in vips vorn mogrify; do
    rm -rf out
    eval "command_line=\$${tool}_run"
    set -- $(measure "$command_line")
    [ "$(find out -name '*.jpg' | wc -l)" -eq "$files" ] || echo "warning: $tool left out files" >&2
    case $tool in
        vips) vips_seconds=$1 label="parallel -j$jobs vips flip" ;;
        vorn) label="vorn mirror -j$jobs" ;;
        mogrify) label="mogrify -flop" ;;
    esac
    printf '%-22s %8.2f %10.2f %10d\n' "$label" "$1" "$(awk "BEGIN { print $1 / $vips_seconds }")" \
        $(($2 / 1024))
done
echo "$files JPEGs of $size at quality 90, $(( width * height * 3 / 1048576 )) MiB each decoded; one run"

# The lossless path, on its own (it needs only $vorn, the release build, from above): 120 JPEGs
# of 4000x3000 (4:2:0, quality 90, as cameras write them) mirrored left-right by one
# `vorn mirror -O` batch against GNU parallel running jpegtran on every core, in one run, with
# each batch's peak memory; the outputs must be the same bytes. JPEG_FILES=N and JPEG_SIZE=WxH
# change the folder.
(
    jpeg_files=${JPEG_FILES:-120}
    jpeg_size=${JPEG_SIZE:-4000x3000}
    jpeg_work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/vorn-lossless.XXXXXX")
    trap 'rm -rf "$jpeg_work"' EXIT
    cd "$jpeg_work"
    width=${jpeg_size%x*} height=${jpeg_size#*x}
    for seed in 1 2 3; do
        vips perlin "band$seed.v" "$width" "$height" --cell-size 96 --seed "$seed"
    done
    vips bandjoin "band1.v band2.v band3.v" bands.v
    vips linear bands.v picture.v 127 128 --uchar
    mkdir in
    seq 1 "$jpeg_files" | xargs -P "$(nproc)" -I{} sh -c \
        'vips wrap picture.v "in/photo-$1.jpg[Q=90,subsample-mode=on]" --x $(($1 * 37)) --y $(($1 * 23))' sh {}
    rm -f ./*.v

    # Prints "seconds peak-KiB" for the command line, run in a session of its own; the peak is
    # what the session's processes held together, sampled every 20 ms.
    lossless_measure() {
        start=$(date +%s.%N)
        setsid sh -c "$1" >/dev/null 2>&1 &
        leader=$!
        peak=0
        while kill -0 "$leader" 2>/dev/null; do
            held=$(ps -o rss= -s "$leader" 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }')
            [ "$held" -gt "$peak" ] && peak=$held
            sleep 0.02
        done
        wait "$leader" || echo "warning: $1 failed" >&2
        end=$(date +%s.%N)
        echo "$(awk "BEGIN { print $end - $start }") $peak"
    }
    jobs=$(nproc)
    set -- $(lossless_measure "mkdir jpegtran && parallel --will-cite -j $jobs \
        jpegtran -flip horizontal -perfect -copy all -outfile jpegtran/{/} {} ::: in/*.jpg")
    jpegtran_seconds=$1 jpegtran_peak=$2
    set -- $(lossless_measure "'$vorn' mirror -d h -O vorn in")
    vorn_seconds=$1 vorn_peak=$2
    same=yes
    for file in in/*.jpg; do
        cmp -s "jpegtran/${file#in/}" "vorn/${file#in/}" || same=no
    done
    echo
    printf '%-32s %8s %14s %10s\n' tool seconds "x jpegtran" "peak MiB"
    printf '%-32s %8.2f %14.2f %10d\n' "parallel -j$jobs jpegtran -flip" "$jpegtran_seconds" 1 \
        $((jpegtran_peak / 1024))
    printf '%-32s %8.2f %14.2f %10d\n' "vorn mirror -j$jobs (lossless)" "$vorn_seconds" \
        "$(awk "BEGIN { print $vorn_seconds / $jpegtran_seconds }")" $((vorn_peak / 1024))
    echo "$jpeg_files JPEGs of $jpeg_size, 4:2:0 at quality 90; one run; the same bytes: $same"
)
