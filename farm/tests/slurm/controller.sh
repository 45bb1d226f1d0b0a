# Starts slurmctld with $SLURM_CONF and waits up to 10 s until it answers;
# sourced by start-cluster.sh and restart-controller.sh, which define fail.
#
#   start_controller MESSAGE   (MESSAGE: what fail says when it never answers)
start_controller() {
    slurmctld -f "$SLURM_CONF" </dev/null >/dev/null 2>&1 || fail "slurmctld did not start (see $dir/log/slurmctld.log)"
    local _
    for _ in $(seq 1 100); do
        scontrol ping 2>/dev/null | grep -q "is UP" && return 0
        sleep 0.1
    done
    fail "$1 (see $dir/log/slurmctld.log)"
}
