#!/bin/sh
# Times vorn's batch against what its users already run, at equal output settings, in one run,
# on two jobs made here in a memory-backed folder:
#   small: 3000 PNGs of 64x64 (zlib level 6, no row filter), where start-up costs would bind;
#   large: 120 JPEGs of 4000x3000 at quality 90, where decoding and encoding do.
# Each job is run by vorn mirror -O with -j at its default (up to one per core, as many as the
# work keeps busy) and with -j 1, by GNU parallel running vips flip with one job per core, and by
# ImageMagick's mogrify (one process, its own threads). Every time is the best of two runs; each
# line gives the seconds, the ratio to parallel+vips and the peak memory of the run: the most
# that all its processes held at once, summed, sampled every 50 ms, as resident memory (RSS,
# which counts the pages of a shared library in every process that maps it) and as each
# process's proportional share (PSS, which divides them among those processes). The lines after
# the tables give the ratios the goals are stated in.
# SMALL=N, LARGE=N, SIZE=WxH and RUNS=N change the jobs; BENCH_DIR the folder (/dev/shm).
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
scripts/build-presets.sh native-release >/dev/null
vorn=$(pwd)/build/native-release/native/vorn
small=${SMALL:-3000}
large=${LARGE:-120}
size=${SIZE:-4000x3000}
runs=${RUNS:-2}
width=${size%x*} height=${size#*x}
jobs=$(nproc)
work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/vorn-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The small job: noise, different in every file, so that no two compress alike.
mkdir small
seq 1 "$small" | xargs -P "$jobs" -n 100 sh -c \
    'for i; do convert -seed "$i" -size 64x64 xc: +noise Random -define png:compression-level=6 \
         -define png:compression-filter=0 "small/p$i.png"; done' sh

# Makes $1 JPEGs of $2x$3 in the new folder $4, saved with the options $6, from one picture with
# photo-like detail (smooth noise of cell size $5, different in each channel), each rolled by a
# different amount so that no two are alike.
photo_jpegs() {
    for seed in 1 2 3; do
        vips perlin "band$seed.v" "$2" "$3" --cell-size "$5" --seed "$seed"
    done
    vips bandjoin "band1.v band2.v band3.v" bands.v
    vips linear bands.v picture.v 127 128 --uchar
    mkdir "$4"
    seq 1 "$1" | xargs -P "$jobs" -I{} sh -c \
        'vips wrap picture.v "$2/photo-$1.jpg[$3]" --x $(($1 * 37)) --y $(($1 * 23))' sh {} "$4" "$6"
    rm -f ./*.v
}

# The large job.
photo_jpegs "$large" "$width" "$height" large 128 Q=90

# What the processes of the session led by $1 hold together now: "RSS-KiB PSS-KiB".
session_memory() {
    for pid in $(ps -o pid= -s "$1" 2>/dev/null); do
        cat "/proc/$pid/smaps_rollup" 2>/dev/null
    done | awk '$1 == "Rss:" { rss += $2 } $1 == "Pss:" { pss += $2 } END { print rss + 0, pss + 0 }'
}

# Runs the shell command line in a session of its own; prints "seconds peak-RSS-KiB
# peak-PSS-KiB", each peak being what the session's processes held together.
measure() {
    start=$(date +%s.%N)
    setsid sh -c "$1" >/dev/null 2>&1 &
    leader=$!
    peak=0 peak_pss=0
    while kill -0 "$leader" 2>/dev/null; do
        set -- "$1" $(session_memory "$leader")
        [ "$2" -gt "$peak" ] && peak=$2
        [ "$3" -gt "$peak_pss" ] && peak_pss=$3
        sleep 0.05
    done
    wait "$leader" || echo "warning: $1 failed" >&2
    end=$(date +%s.%N)
    echo "$(awk "BEGIN { print $end - $start }") $peak $peak_pss"
}

# The best of the runs of a command line on a job: "seconds peak-RSS-KiB peak-PSS-KiB" of the
# fastest run.
best() {
    command_line=$1 best_seconds="" best_peak=0 best_pss=0
    run=0
    while [ "$run" -lt "$runs" ]; do
        rm -rf out
        set -- $(measure "$command_line")
        if [ -z "$best_seconds" ] || awk "BEGIN { exit !($1 < $best_seconds) }"; then
            best_seconds=$1 best_peak=$2 best_pss=$3
        fi
        run=$((run + 1))
    done
    echo "$best_seconds $best_peak $best_pss"
}

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

for job in small large; do
    case $job in
        small)
            count=$small
            vorn_settings="--compression 6"
            vips_out="out/{/}[compression=6]"
            magick_settings="-define png:compression-level=6 -define png:compression-filter=0"
            ;;
        large)
            count=$large
            vorn_settings="--quality 90"
            vips_out="out/{/}[Q=90]"
            magick_settings="-quality 90"
            ;;
    esac
    echo
    echo "$job: $count files, one run, best of $runs"
    printf '%-28s %8s %8s %10s %10s\n' tool seconds "x vips" "peak MiB" "peak PSS"
    for tool in vips vorn vorn1 mogrify; do
        case $tool in
            vips)
                label="parallel -j$jobs vips flip"
                line="mkdir out && find $job -type f | parallel --will-cite -j $jobs vips flip {} '$vips_out' horizontal"
                ;;
            vorn)
                label="vorn mirror (-j default)"
                line="'$vorn' mirror -d h $vorn_settings -O out $job"
                ;;
            vorn1)
                label="vorn mirror -j1"
                line="'$vorn' mirror -d h -j 1 $vorn_settings -O out $job"
                ;;
            mogrify)
                label="mogrify -flop"
                line="mkdir out && mogrify -path out -flop $magick_settings $job/*"
                ;;
        esac
        set -- $(best "$line")
        [ "$(find out -type f | wc -l)" -eq "$count" ] || echo "warning: $tool left out files" >&2
        eval "${tool}_seconds=$1 ${tool}_peak=$2 ${tool}_pss=$3"
        printf '%-28s %8.2f %8s %10d %10d\n' "$label" "$1" "$(ratio "$1" "$vips_seconds")" \
            $(($2 / 1024)) $(($3 / 1024))
    done
    echo "goals: vorn $(ratio "$vorn_seconds" "$vips_seconds")x parallel+vips," \
        "vorn -j1 $(ratio "$vorn1_seconds" "$mogrify_seconds")x mogrify," \
        "peak $(ratio "$vorn_peak" "$vips_peak")x parallel+vips's" \
        "(PSS $(ratio "$vorn_pss" "$vips_pss")x)"
done
rm -rf out
echo
echo "on $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"

# The lossless path, on its own (it needs only $vorn, the release build, from above): 120 JPEGs
# of 4000x3000 (4:2:0, quality 90, as cameras write them) mirrored left-right by one
# `vorn mirror -O` batch against GNU parallel running jpegtran on every core, each time the best
# of $runs as above, with each batch's peak memory; the outputs must be the same bytes.
# JPEG_FILES=N and JPEG_SIZE=WxH change the folder.
(
    jpeg_files=${JPEG_FILES:-120}
    jpeg_size=${JPEG_SIZE:-4000x3000}
    jpeg_work=$(mktemp -d "${BENCH_DIR:-/dev/shm}/vorn-lossless.XXXXXX")
    trap 'rm -rf "$jpeg_work"' EXIT
    cd "$jpeg_work"
    photo_jpegs "$jpeg_files" "${jpeg_size%x*}" "${jpeg_size#*x}" in 96 Q=90,subsample-mode=on

    set -- $(best "mkdir out && parallel --will-cite -j $jobs \
        jpegtran -flip horizontal -perfect -copy all -outfile out/{/} {} ::: in/*.jpg")
    jpegtran_seconds=$1 jpegtran_peak=$2
    mv out jpegtran
    set -- $(best "'$vorn' mirror -d h -O out in")
    vorn_seconds=$1 vorn_peak=$2
    same=yes
    for file in in/*.jpg; do
        cmp -s "jpegtran/${file#in/}" "out/${file#in/}" || same=no
    done
    echo
    echo "lossless: $jpeg_files JPEGs of $jpeg_size, 4:2:0 at quality 90, one run, best of $runs"
    printf '%-32s %8s %14s %10s\n' tool seconds "x jpegtran" "peak MiB"
    printf '%-32s %8.2f %14.2f %10d\n' "parallel -j$jobs jpegtran -flip" "$jpegtran_seconds" 1 \
        $((jpegtran_peak / 1024))
    printf '%-32s %8.2f %14s %10d\n' "vorn mirror -j$jobs (lossless)" "$vorn_seconds" \
        "$(ratio "$vorn_seconds" "$jpegtran_seconds")" $((vorn_peak / 1024))
    echo "goal: vorn -j$jobs $(ratio "$vorn_seconds" "$jpegtran_seconds")x parallel+jpegtran," \
        "peak $(ratio "$vorn_peak" "$jpegtran_peak")x its; the same bytes: $same"
    echo "on $(nproc) cores: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
)
