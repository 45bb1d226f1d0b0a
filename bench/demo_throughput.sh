#!/usr/bin/env bash
# Does the renderer wait? The demo's producer against the same renderer
# delivering nothing, in one run, with the same picture, samples per batch,
# threads and duration.
#
#   bench/demo_throughput.sh [BUILD_DIR] [SECONDS] [WIDTHxHEIGHT:SAMPLES ...]
#
# BUILD_DIR defaults to build/default, SECONDS to 30, the cases to
# 3840x2160:1 3840x2160:4 384x256:16. For each case it runs
#   orvane-producer --render-only   rendering batches of every tile, delivering none;
#   the demo                        the Java side folding what the producer delivers;
# for SECONDS each, taking turns ROUNDS times (environment, default 3) so that
# both meet the machine in the same states, and prints the median of the
# producer's samples per second in each and their ratio (goal: at least 0.95
# at 3840x2160 with 1 sample per batch).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
seconds=${2:-30}
shift $(( $# > 2 ? 2 : $# ))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(3840x2160:1 3840x2160:4 384x256:16)

producer="$build/producer/orvane-producer"
demo="$build/demo/orvane-demo"
threads=$(nproc)
for program in "$producer" "$demo"; do
    [ -x "$program" ] || { echo "demo_throughput: $program not built" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The "M samples/s" figure of the producer's summary line.
rate() { sed -n 's/.*(\([0-9.]*\) M samples\/s.*/\1/p' "$1" | tail -n 1; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| picture | samples per batch | render only (M samples/s) | demo (M samples/s) | demo / render only | demo status, share of its loop |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for case in "${cases[@]}"; do
    size=${case%%:*}
    samples=${case##*:}
    width=${size%%x*}
    height=${size##*x}
    alone=() fed=() status=()
    for _ in $(seq "${ROUNDS:-3}"); do
        # Stopped by SIGTERM after SECONDS, as the demo stops its producer: both
        # then lose the batch they are rendering.
        timeout -s TERM "$seconds" "$producer" --render-only --width "$width" --height "$height" \
            --samples-per-batch "$samples" --threads "$threads" 2> "$work/render.log" || true
        # Budgets that keep every tile open for the whole run, so both render
        # every tile of every batch.
        "$demo" --width "$width" --height "$height" --samples-per-batch "$samples" --threads "$threads" \
            --min-samples 60000 --max-samples 60000 --max-seconds "$seconds" --out-dir "$work/demo" \
            > "$work/demo.log" 2>&1 || { cat "$work/demo.log" >&2; exit 1; }
        alone+=("$(rate "$work/render.log")")
        fed+=("$(rate "$work/demo/producer.log")")
        status+=("$(sed -n 's/^OrvaneDemo: status read .*(\([0-9.]*\)% of .*/\1/p' "$work/demo.log")")
    done
    alone=$(median "${alone[@]}")
    fed=$(median "${fed[@]}")
    status=$(median "${status[@]}")
    printf '| %s | %s | %s | %s | %s | %s %% |\n' "$size" "$samples" "$alone" "$fed" \
        "$(awk -v a="$alone" -v b="$fed" 'BEGIN { printf "%.3f", b / a }')" "$status"
done
