#!/usr/bin/env bash
# The batch script of one render node: one task of the farm's job array,
# submitted by farm-submit. Slurm runs a copy of it, so it needs nothing
# beside it.
#
#   node-job.sh OUTPUT_DIR NODE_PROGRAM NODE_ARGUMENT...
#
# The node's index is the task's index; the node replaces this shell (exec),
# so a signal sent to the batch shell (--signal=B:TERM@lead) reaches it.
set -euo pipefail
(($# >= 2)) || { echo "node-job.sh: usage: node-job.sh OUTPUT_DIR NODE_PROGRAM NODE_ARGUMENT..." >&2; exit 2; }
out=$1
shift
node=${SLURM_ARRAY_TASK_ID:-}
[[ $node =~ ^[0-9]+$ ]] || { echo "node-job.sh: not a task of a job array (SLURM_ARRAY_TASK_ID is \"$node\")" >&2; exit 2; }
echo "node-job.sh: node $node, job ${SLURM_ARRAY_JOB_ID:-?}_$node (id ${SLURM_JOB_ID:-?}) on $(hostname)" >&2
exec "$@" --node "$node" --dump "$out/node-$node.dump"
