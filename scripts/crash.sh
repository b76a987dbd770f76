#!/usr/bin/env bash
# Runs the crash loop: N rounds (default 50) of a writer killed at a random
# moment, each followed by a look at the table as the next start meets it
# (it opens, every index agrees with natural order, every change the writer
# reported is there), then verify, repair and a check of every reported
# change. Uses the plain build (BUILD_DIR to choose another, e.g. a release
# build), building the test program first. The whole output goes to
# crash.log in the build folder; printed are the failures and the totals:
#   crash rounds N, lost L, unrepairable U
#   unreadable before repair R
# A failing round keeps its files in $BELVANE_CRASH_KEEP (default: the build
# folder's crash-kept). Exits non-zero when a round failed.
set -euo pipefail

rounds=${1:-50}
. "$(dirname "$0")/durability-build.sh"

export BELVANE_CRASH_ROUNDS=$rounds
export BELVANE_CRASH_KEEP=${BELVANE_CRASH_KEEP:-$root/$build/crash-kept}
log="$build/crash.log"
start=$(date +%s)
status=0
"$build/tests/durability/tarn_durability_tests" --gtest_filter='CrashLoop.*' >"$log" 2>&1 || status=1
# Failing rounds with their faults, then the totals.
grep -E '^(crash loop:|crash round .*failed|  [^v]|crash rounds|unreadable before repair|rounds repaired)' "$log" || true
echo "crash loop took $(( $(date +%s) - start )) s; full output in $log"
if ! grep -q '^crash rounds ' "$log"; then
  echo "the crash loop did not finish" >&2
  tail -n 20 "$log" >&2
  status=1
fi
exit $status
