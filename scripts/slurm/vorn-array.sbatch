#!/bin/sh
# vorn as a Slurm array job: task K of N mirrors the K-th of N parts of a list of images.
#
#   find photos -type f -print0 > photos.list
#   sbatch --array=1-N [--cpus-per-task=C] [--mem=M] vorn-array.sbatch LIST DIR OPTIONS...
#
# LIST names the inputs, each ended by a NUL byte (find -print0), so that any name fits; DIR is
# where the mirrors go, each below it under its name in the list; OPTIONS are vorn mirror's,
# -d at least. Each task writes its report to vorn-reports/part-K-of-N.jsonl and its errors to
# vorn-JOB_K.log, both in the folder the job was submitted from. With -n the job can be
# submitted again as it is: each task mirrors what is missing and skips what is there.
# VORN names the command (default: vorn on the PATH), VORN_REPORTS the reports' folder, and
# VORN_SHARDS the number of parts when only some tasks are submitted again (--array=3).
#SBATCH --job-name=vorn
#SBATCH --output=vorn-%A_%a.log
set -eu
if [ $# -lt 2 ]; then
    echo "usage: sbatch --array=1-N vorn-array.sbatch LIST DIR OPTIONS..." >&2
    exit 2
fi
list=$1
folder=$2
shift 2
task=${SLURM_ARRAY_TASK_ID:?submit it with sbatch --array=1-N}
parts=${VORN_SHARDS:-$SLURM_ARRAY_TASK_COUNT}
reports=${VORN_REPORTS:-vorn-reports}
mkdir -p "$reports"
# As many files at once as the task has CPUs, within the memory it asked for.
memory=""
if [ -n "${SLURM_MEM_PER_NODE:-}" ]; then
    memory=--max-memory=${SLURM_MEM_PER_NODE}M
fi
exec "${VORN:-vorn}" mirror --files-from "$list" -0 -O "$folder" -n -q \
    --shard "$task/$parts" --report "$reports/part-$task-of-$parts.jsonl" \
    -j "${SLURM_CPUS_PER_TASK:-1}" ${memory:+"$memory"} "$@"
