#!/usr/bin/env bash
# Runs the administrative requests' cuts in full: the create with appends,
# optimise (keeping and discarding the old files), the alterations, an added
# index, a forced index rebuild (of a small table and of one of 600
# records) and the format upgrade, each cut after every file call it makes,
# as a kill and as two kinds of power cut, each cut followed by a fresh
# engine that opens, reads and verifies the table. The 600-record rebuild
# is also killed (kill -9) at a random moment, round after round: the table
# needs no repair after any cut or kill. Then the contention check: opens
# while the table is optimised over and over never find it missing. CI runs
# a short form (a sample of the cut points, a few kills) as part of
# tarn_durability_tests.
#
# Uses the plain build (BUILD_DIR to choose another), building the test
# program first. KILLS sets the killed rebuilds (default: 100). The output
# goes to swapcut.log in the build folder; printed are the failures and the
# totals. A failing cut or kill keeps its files in $BELVANE_CUT_KEEP
# (default: the build folder's swapcut-kept).
set -euo pipefail

. "$(dirname "$0")/durability-build.sh"

export BELVANE_DURABILITY_FULL=1
export BELVANE_REBUILD_KILL_ROUNDS=${KILLS:-100}
export BELVANE_SWAP_CONTENTION_MS=${CONTENTION_MS:-10000}
export BELVANE_CUT_KEEP=${BELVANE_CUT_KEEP:-$root/$build/swapcut-kept}
log="$build/swapcut.log"
start=$(date +%s)
status=0
"$build/tests/durability/tarn_durability_tests" --gtest_filter='Requests/AdminPowerCut.*:SwapCutLoop.*' >"$log" 2>&1 || status=1
grep -E '^(admin power cut:|killed rebuild loop:|swap contention:|.* after call .*:$|round .*:$|  |\[  FAILED  \])' "$log" || true
echo "swap cut loop took $(( $(date +%s) - start )) s; full output in $log"
exit $status
