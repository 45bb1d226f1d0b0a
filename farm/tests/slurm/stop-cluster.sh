#!/usr/bin/env bash
# Stops the cluster start-cluster.sh started under DIR: cancels its jobs,
# shuts down slurmctld and the slurmd, then munged. Only processes whose pid
# files lie under DIR, and whose command lines name DIR's files, are
# signalled. Logs and state stay in DIR for a look after a failure.
#
#   stop-cluster.sh DIR
set -uo pipefail
dir=${1:?usage: stop-cluster.sh DIR}
[[ -d $dir ]] || exit 0
dir=$(cd "$dir" && pwd)
export SLURM_CONF=$dir/slurm.conf

# The pid in FILE, when it names a live process started with an argument
# that mentions DIR (so a reused pid is never taken for ours).
our_pid() {
    local file=$1 pid
    [[ -f $file ]] || return 1
    read -r pid <"$file" || return 1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    [[ -r /proc/$pid/cmdline ]] || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" | grep -qF "$dir" || return 1
    echo "$pid"
}

# Waits up to $2 tenths of a second for pid $1 to end.
wait_gone() {
    local pid=$1 tenths=$2
    for _ in $(seq 1 "$tenths"); do
        [[ -d /proc/$pid ]] || return 0
        sleep 0.1
    done
    [[ ! -d /proc/$pid ]]
}

if [[ -f $SLURM_CONF ]] && our_pid "$dir/slurmctld.pid" >/dev/null; then
    # Jobs first, so that no job step outlives its slurmd.
    jobs=$(squeue -h -o '%A' 2>/dev/null | sort -u)
    if [[ -n $jobs ]]; then
        # shellcheck disable=SC2086 # job ids are numbers
        scancel $jobs 2>/dev/null
        for _ in $(seq 1 200); do
            [[ -z $(squeue -h -o '%A' 2>/dev/null) ]] && break
            sleep 0.1
        done
    fi
    scontrol shutdown >/dev/null 2>&1
fi

for file in "$dir"/slurmd-*.pid "$dir/slurmctld.pid" "$dir/munge/munged.pid"; do
    pid=$(our_pid "$file") || continue
    [[ $file == */munged.pid ]] && kill -TERM "$pid" 2>/dev/null
    if ! wait_gone "$pid" 100; then
        kill -TERM "$pid" 2>/dev/null
        wait_gone "$pid" 50 || kill -KILL "$pid" 2>/dev/null
    fi
done
rm -f "$dir/status"
exit 0
