#!/bin/sh
# Runs one program of the cross build under Wine, for ctest:
#
#   run-under-wine.sh <wine loader> <program.exe> [arguments...]
#
# Now and then Wine fails to start a program at all: the loader exits
# non-zero before the program's first instruction, and with WINEDEBUG=-all
# it says nothing about why. Every program the tests run prints before it
# can fail (GoogleTest names the test it is about to run, and flushes), so a
# non-zero exit with no output at all means the program never ran. Such a
# launch is tried again, at most twice, with Wine's own error messages on,
# and each retry is reported. A run that printed anything stands as it is,
# so no failure of a program that did run is ever hidden.

output=$(mktemp "${TMPDIR:-/tmp}/orvane-wine-run.XXXXXX") || exit 125
trap 'rm -f "$output"' EXIT
trap 'exit 143' TERM INT

attempt=1
while :; do
    "$@" >"$output" 2>&1
    status=$?
    if [ "$status" -eq 0 ] || [ -s "$output" ] || [ "$attempt" -ge 3 ]; then
        break
    fi
    echo "run-under-wine: '$2' exited with status $status before printing anything;" \
         "starting it again (attempt $((attempt + 1)) of 3)" >&2
    export WINEDEBUG=fixme-all
    attempt=$((attempt + 1))
done

cat "$output"
exit "$status"
