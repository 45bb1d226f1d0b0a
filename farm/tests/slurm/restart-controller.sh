#!/usr/bin/env bash
# Restarts the slurmctld of the cluster start-cluster.sh started under DIR,
# leaving its slurmd, and the jobs on them, running: the controller saves
# its state when it shuts down and takes it up again when it starts.
#
#   restart-controller.sh DIR
#
# Waits until the new controller answers and every node has registered
# again. Exit status 0 when it has, 1 otherwise (with the reason on stderr).
set -uo pipefail
dir=${1:?usage: restart-controller.sh DIR}
dir=$(cd "$dir" && pwd)
export SLURM_CONF=$dir/slurm.conf

fail() {
    echo "restart-controller.sh: $*" >&2
    exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/controller.sh"

[[ -f $dir/slurmctld.pid ]] || fail "no slurmctld.pid in $dir: is the cluster running?"
read -r old <"$dir/slurmctld.pid"
[[ $old =~ ^[0-9]+$ ]] || fail "$dir/slurmctld.pid holds no pid"
tr '\0' '\n' <"/proc/$old/cmdline" 2>/dev/null | grep -qF "$dir" || fail "process $old is not the slurmctld of $dir"

scontrol shutdown slurmctld >/dev/null 2>&1 || fail "scontrol shutdown slurmctld failed"
for _ in $(seq 1 100); do
    [[ -d /proc/$old ]] || break
    sleep 0.1
done
[[ ! -d /proc/$old ]] || fail "slurmctld $old did not shut down within 10 s"

start_controller "the restarted slurmctld does not answer"

# Until a node has registered with the new controller its state is unknown,
# and no job is started on it.
for _ in $(seq 1 300); do
    states=$(sinfo -h -N -o '%T' 2>/dev/null)
    if [[ -n $states ]] && ! grep -qvE '^(idle|allocated|mixed|completing)$' <<<"$states"; then
        exit 0
    fi
    sleep 0.1
done
fail "the nodes did not register with the restarted slurmctld: $(sinfo -h -N -o '%N %T' 2>&1 | tr '\n' ' ')"
