#!/usr/bin/env bash
# Runs a Windows test program under Wine with its output sent to a file, then
# prints it. Programs the shell starts for a test (Explorer, for one) inherit
# the test's stdout and keep it open after the test ends, which would leave
# whoever reads a pipe from it (ctest) waiting for ever.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
wine "$@" >"$log" 2>&1 </dev/null
status=$?
cat "$log"
exit $status
