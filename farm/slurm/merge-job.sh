#!/usr/bin/env bash
# The batch script of a farm's merge job, submitted by farm-submit to run
# once the nodes' job array has ended.
#
#   merge-job.sh FARM_SCRIPTS_DIR OUTPUT_DIR
set -euo pipefail
(($# == 2)) || { echo "merge-job.sh: usage: merge-job.sh FARM_SCRIPTS_DIR OUTPUT_DIR" >&2; exit 2; }
echo "merge-job.sh: job ${SLURM_JOB_ID:-?} on $(hostname)" >&2
exec "$1/farm-merge" "$2"
