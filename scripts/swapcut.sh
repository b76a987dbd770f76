#!/usr/bin/env bash
# Runs the swap cut loop in full: optimise (keeping and discarding the old
# files), an alteration adding a field, a forced index rebuild, an added
# index and the format upgrade, each cut short before every create, rename,
# remove, truncate, folder sync, write and file sync it makes, each cut
# followed by a fresh process that opens, reads, verifies and (once)
# repairs the table. A forced index rebuild of a 600-record table is cut
# the same way, and killed (kill -9) at a random moment, round after round:
# the table needs no repair after any cut or kill. Then the contention
# check: opens while the table is optimised over and over never find it
# missing. CI runs a short form (a few writes and syncs per request, a few
# kills) as part of tarn_durability_tests.
#
# Uses the plain build (BUILD_DIR to choose another), building the test
# program first. WRITES caps the writes and syncs cut per request (default:
# every one), KILLS the killed rebuilds (default: 100). The output goes to
# swapcut.log in the build folder; printed are the failures and the totals.
# A failing cut or kill keeps its files in $BELVANE_SWAP_CUT_KEEP (default:
# the build folder's swapcut-kept).
set -euo pipefail

. "$(dirname "$0")/durability-build.sh"

export BELVANE_SWAP_CUT_WRITES=${WRITES:-1000000}
export BELVANE_REBUILD_KILL_ROUNDS=${KILLS:-100}
export BELVANE_SWAP_CONTENTION_MS=${CONTENTION_MS:-10000}
export BELVANE_SWAP_CUT_KEEP=${BELVANE_SWAP_CUT_KEEP:-$root/$build/swapcut-kept}
log="$build/swapcut.log"
start=$(date +%s)
status=0
"$build/tests/durability/tarn_durability_tests" --gtest_filter='SwapCutLoop.*' >"$log" 2>&1 || status=1
grep -E '^(swap cut loop:|killed rebuild loop:|swap contention:|.*cut before .*:$|round .*:$|  |\[  FAILED  \])' "$log" || true
echo "swap cut loop took $(( $(date +%s) - start )) s; full output in $log"
exit $status
