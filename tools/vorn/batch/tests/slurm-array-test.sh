#!/bin/sh
# The README's Slurm array job, as the README writes it, on a one-node Slurm that this script
# starts from Debian's munge and slurm-wlm: munged, slurmctld and slurmd configured in a
# temporary folder, and stopped by their PIDs when the script ends, however it ends (jobs
# cancelled first, so that no task outlives its slurmd). 240 small images in folders with
# awkward names (spaces, a newline, a leading dash, bytes that are no UTF-8, quotes) go through
# a 4-task job: every file is mirrored once, as ImageMagick mirrors it; the tasks' reports
# together hold one valid JSON line for each file; and the job submitted again after some
# outputs are deleted mirrors just those, leaving the others as they are.
# Usage: slurm-array-test.sh BUILD_DIR (a native build of vorn). It skips, saying so, only where
# it cannot run at all: without root, which munged, slurmctld and slurmd need to start.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../../../.." && pwd)

if [ "$(id -u)" != 0 ]; then
    echo "SKIP: the Slurm array test starts munged, slurmctld and slurmd, which needs root"
    exit 0
fi

work=$(mktemp -d /tmp/vorn-slurm-XXXXXX)
chmod 755 "$work"
export SLURM_CONF="$work/slurm/slurm.conf"
daemons=""

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/slurm/*.log "$work"/munge/*.log; do
        [ -f "$log" ] && sed "s|^|$(basename "$log"): |" "$log" | tail -n 20 >&2
    done
    exit 1
}

# True while the process runs (a zombie has ended).
running() {
    [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ]
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
await() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -ge "$2" ] && return 1
        sleep 0.1
    done
}

no_jobs() { [ -z "$(squeue -h -o %i 2>/dev/null)" ]; }

stop() {
    status=$?
    if [ -n "$daemons" ] && ! no_jobs; then
        scancel --quiet --user=root 2>/dev/null || true
        await no_jobs 300 || echo "warning: jobs still listed after scancel" >&2
    fi
    for pid in $daemons; do
        kill "$pid" 2>/dev/null || true
        await "! running $pid" 100 || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

# munged with a key of its own and a socket in the folder, as the munge user.
mkdir "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key"
chown -R munge:munge "$work/munge"
chmod 400 "$work/munge/munge.key"
setpriv --reuid=munge --regid=munge --init-groups -- /usr/sbin/munged --foreground \
    --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" \
    --log-file="$work/munge/munged.log" >"$work/munge/out.log" 2>&1 &
daemons="$!"
await "[ -S '$work/munge/socket' ]" 100 || fail "munged did not start"

# slurmctld and slurmd on this host, on ports nothing else holds.
node=$(hostname -s)
set -- $(python3 -c 'import socket
ports = [socket.socket() for _ in range(2)]
for port in ports: port.bind(("127.0.0.1", 0))
print(*(port.getsockname()[1] for port in ports))')
mkdir -p "$work/slurm/state" "$work/slurm/spool"
chown slurm:slurm "$work/slurm/state"
cat >"$SLURM_CONF" <<EOF
ClusterName=vorntest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$1
SlurmdPort=$2
SlurmUser=slurm
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=1000 State=UNKNOWN
PartitionName=main Nodes=$node Default=YES State=UP MaxTime=INFINITE
EOF
slurmctld -D -f "$SLURM_CONF" >"$work/slurm/slurmctld.out" 2>&1 &
daemons="$! $daemons"
slurmd -D -N "$node" -f "$SLURM_CONF" >"$work/slurm/slurmd.out" 2>&1 &
daemons="$! $daemons"
await '[ "$(sinfo -h -o %T 2>/dev/null)" = idle ]' 300 || fail "the Slurm node is not idle"

# vorn installed as the README installs it, on the PATH that the jobs inherit.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PATH="$work/prefix/bin:$PATH"

# 240 distinct images spread over folders with awkward names.
mkdir "$work/job" "$work/made"
cd "$work/job"
convert -size 8x6 xc: -duplicate 239 +noise Random +adjoin "$work/made/%03d.png"
python3 - "$work/made" <<'EOF'
import os, sys
folders = [b"with space", b"new\nline", b"-dash", b"bytes\xff\xfe", b"it's \"quoted\"",
           b"with space/deeper"]
for i, made in enumerate(sorted(os.listdir(sys.argv[1].encode()))):
    folder = b"photos/" + folders[i % len(folders)]
    os.makedirs(folder, exist_ok=True)
    name = b"-%03d.png" % i if i % 3 == 0 else b"img %03d.png" % i
    os.rename(os.path.join(sys.argv[1].encode(), made), os.path.join(folder, name))
EOF
cp "$source/scripts/slurm/vorn-array.sbatch" .

# The README's block after the line <!-- cluster: NAME -->.
readme_block() {
    awk -v marker="<!-- cluster: $1 -->" '$0 == marker { found = 1; next }
        found && /^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' \
        "$source/README.md"
}
submit=$(readme_block submit)
collect=$(readme_block collect)
[ -n "$submit" ] && [ -n "$collect" ] || fail "the README has no submit or collect block"

# Runs the README's submit block and waits for its job to end; every task must succeed.
run_job() {
    submitted=$(sh -eu -c "$submit") || fail "the README's submit block failed: $submitted"
    job=$(printf '%s\n' "$submitted" | sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p')
    [ -n "$job" ] || fail "no job submitted: $submitted"
    await "[ -z \"\$(squeue -h -j $job -o %i 2>/dev/null)\" ]" 1200 || fail "job $job did not end"
    states=$(scontrol -o show job "$job" |
        sed 's/.* JobState=\([A-Z]*\) .* ExitCode=\([0-9:]*\) .*/\1 \2/' | sort | uniq -c)
    [ "$states" = "      4 COMPLETED 0:0" ] ||
        fail "job $job's tasks: $states; logs: $(cat vorn-"$job"_*.log)"
}

# Every name of the list once in the reports, strictly valid JSON Lines, with the status
# expected (the names given: mirrored, all others: $1), each output the input mirrored as
# ImageMagick mirrors it.
check_reports() {
    python3 - "$@" <<'EOF' || fail "the reports or outputs are not as they should be"
import base64, concurrent.futures, glob, json, os, subprocess, sys
others, expected = sys.argv[1], set(os.fsencode(name) for name in sys.argv[2:])
names = open("photos.list", "rb").read().split(b"\0")[:-1]
assert len(names) == 240, len(names)
found = {}
reports = sorted(glob.glob("vorn-reports/part-*-of-4.jsonl"))
assert len(reports) == 4, reports
for report in reports:
    text = open(report, encoding="utf-8", newline="\n").read()
    assert text == "" or text.endswith("\n"), report + ": its last line is cut"
    for line in text.splitlines():
        r = json.loads(line)
        name = (base64.b64decode(r["input_base64"]) if "input_base64" in r
                else r["input"].encode("utf-8"))
        assert ("input_base64" in r) == (name != name.decode("utf-8", "replace").encode()), r
        assert name not in found, b"twice in the reports: " + name
        found[name] = r
        assert r["output"] == "mirrored/" + r["input"], r
        assert isinstance(r["message"], str) and r["seconds"] >= 0, r
        want = "mirrored" if name in expected or others == "mirrored" else "skipped"
        assert r["status"] == want and r["exit"] == 0, (name, r, want)
        assert r["mirrored_by"] == ("module" if want == "mirrored" else None), r
assert set(found) == set(names), "files missing from the reports"
def mirror_difference(name):
    pixels = lambda *words: subprocess.run(["convert", *words, "-depth", "8", "rgba:-"],
                                           capture_output=True, check=True).stdout
    if pixels(b"mirrored/" + name) != pixels(name, "-flop"):
        return name
with concurrent.futures.ThreadPoolExecutor(8) as pool:
    wrong = [name for name in pool.map(mirror_difference, names) if name]
assert not wrong, wrong
made = set()
for folder, _, files in os.walk(b"mirrored"):
    made.update(os.path.join(folder, f)[len(b"mirrored/"):] for f in files)
assert made == set(names), "outputs besides the inputs' mirrors: %r" % (made - set(names))
EOF
}

run_job
check_reports mirrored
collected=$(sh -eu -c "$collect") || fail "the README's collect block failed"
printf '%s\n' "$collected" | grep -qx ' *240 mirrored' ||
    fail "the README's collect block says: $collected"

# Each output's inode and time of change, but for the names given.
outputs_but() {
    python3 - "$@" <<'EOF'
import os, sys
leave = set(os.fsencode(name) for name in sys.argv[1:])
for folder, _, files in sorted(os.walk(b"mirrored")):
    for name in sorted(os.path.join(folder, f) for f in files):
        if name[len(b"mirrored/"):] not in leave:
            made = os.stat(name)
            print(name.hex(), made.st_ino, made.st_mtime_ns)
EOF
}

# A lost node's outputs, in the awkward folders too: the job submitted again redoes just those.
newline='
'
set -- "photos/with space/-000.png" "photos/new${newline}line/img 001.png" \
    "photos/-dash/img 002.png" "photos/bytes$(printf '\377\376')/-003.png" \
    "photos/it's \"quoted\"/img 004.png" "photos/with space/deeper/img 011.png"
for name in "$@"; do
    rm "mirrored/$name" || fail "no output for $name"
done
kept=$(outputs_but "$@")
run_job
check_reports skipped "$@"
[ "$(outputs_but "$@")" = "$kept" ] || fail "outputs that were there were written again"
echo "slurm array test: 240 files mirrored by a 4-task job, 6 redone when submitted again"
