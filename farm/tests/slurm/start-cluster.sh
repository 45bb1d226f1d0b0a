#!/usr/bin/env bash
# Starts a Slurm cluster on this machine for the farm tests, with every file
# under DIR: munged with its own key and socket, slurmctld, and three slurmd
# as the fake nodes n1, n2 and n3, on free local ports. Needs root (slurmd
# starts each job as the user who submitted it) and no systemd.
#
#   start-cluster.sh DIR
#
# Writes DIR/status: "running", or "skipped: <reason>" (then exits 77, which
# the test registration counts as skipped), or "failed: <reason>" (exit 1).
# The tests read it and skip or fail with the same reason. stop-cluster.sh
# DIR stops everything this started.
set -uo pipefail
dir=${1:?usage: start-cluster.sh DIR}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

finish() {
    local code=$1 status=$2
    printf '%s\n' "$status" >"$dir/status"
    echo "start-cluster.sh: $status"
    exit "$code"
}
fail() {
    # Whatever did start is stopped again: a failed setup leaves no daemon.
    "$here/stop-cluster.sh" "$dir" >/dev/null 2>&1
    finish 1 "failed: $*"
}
source "$here/controller.sh"

# A cluster a crashed earlier run left behind is stopped first.
"$here/stop-cluster.sh" "$dir" >/dev/null 2>&1
rm -f "$dir/status"

# Without Slurm there is no cluster to test on: the test is skipped, saying
# so. scripts/test.sh installs the packages (scripts/lib/packages.sh).
missing=()
for program in munged munge unmunge slurmctld slurmd sbatch scontrol squeue sinfo scancel; do
    command -v "$program" >/dev/null || missing+=("$program")
done
if ((${#missing[@]})); then
    finish 77 "skipped: ${missing[*]} not installed; install the Debian packages slurm-wlm and munge (scripts/test.sh does) to run the farm's Slurm test"
fi
if [[ $(id -u) -ne 0 ]]; then
    finish 77 "skipped: the local Slurm cluster needs root (slurmd starts each job as the user who submitted it, which only root can do); run the tests as root to include the farm's Slurm test"
fi

rm -rf "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
mkdir -p "$dir/munge" "$dir/state" "$dir/log" "$dir/spool/n1" "$dir/spool/n2" "$dir/spool/n3"
chmod 0700 "$dir/munge"

# --- munged: its own key, socket, pid file and log ---------------------------
head -c 1024 /dev/urandom >"$dir/munge/munge.key"
chmod 0400 "$dir/munge/munge.key"
# --force: the build tree's parent folders need not meet munged's checks for
# a system-wide installation.
munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed" </dev/null >/dev/null 2>&1 ||
    fail "munged did not start (see $dir/log/munged.log)"
munge --socket="$dir/munge/munge.socket" --no-input | unmunge --socket="$dir/munge/munge.socket" >/dev/null ||
    fail "munged does not answer on $dir/munge/munge.socket"

# --- four free TCP ports: slurmctld and the three slurmd ---------------------
ports_in_use() {
    # The local port of every TCP socket, in any state (hex in /proc/net/tcp*).
    local file address
    for file in /proc/net/tcp /proc/net/tcp6; do
        [[ -r $file ]] || continue
        while read -r _ address _; do
            [[ $address == *:* ]] && echo $((16#${address##*:}))
        done <"$file"
    done
}
base=
for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    clash=0
    while read -r port; do
        ((port >= candidate && port <= candidate + 3)) && clash=1
    done < <(ports_in_use)
    if ((!clash)); then
        base=$candidate
        break
    fi
done
[[ -n $base ]] || fail "found no four free consecutive TCP ports"

host=$(hostname -s)
cat >"$dir/slurm.conf" <<EOF
# A throw-away cluster for the farm tests; everything lives under $dir.
ClusterName=orvanefarmtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd-%n.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd-%n.log
# No cgroups, no accounting daemon: processes are tracked by their parents.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
# Jobs start as soon as they are submitted or their dependency is met,
# rather than up to 3 s later.
SchedulerParameters=batch_sched_delay=0
ReturnToService=2
SlurmdTimeout=300
InactiveLimit=0
# Between the SIGTERM at a time limit and the SIGKILL: a node saves in well
# under a second, but a loaded test machine gets Slurm's usual margin. A job
# whose processes have ended does not wait for it.
KillWait=30
# Ended jobs stay visible to scontrol for the tests' checks.
MinJobAge=3600
NodeName=n1 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((base + 1)) CPUs=2 State=UNKNOWN
NodeName=n2 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((base + 2)) CPUs=2 State=UNKNOWN
NodeName=n3 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((base + 3)) CPUs=2 State=UNKNOWN
PartitionName=farm Nodes=n[1-3] Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf

# --- slurmctld, then the nodes -----------------------------------------------
start_controller "slurmctld does not answer on port $base"

for node in n1 n2 n3; do
    slurmd -f "$SLURM_CONF" -N "$node" </dev/null >/dev/null 2>&1 || fail "slurmd $node did not start (see $dir/log/slurmd-$node.log)"
done
idle=0
for _ in $(seq 1 200); do
    if [[ $(sinfo -h -N -o '%N %T' 2>/dev/null | grep -c ' idle$') -eq 3 ]]; then
        idle=1
        break
    fi
    sleep 0.1
done
((idle)) || fail "the nodes did not become idle: $(sinfo -h -N -o '%N %T' 2>&1 | tr '\n' ' ')(see $dir/log)"

finish 0 "running"
