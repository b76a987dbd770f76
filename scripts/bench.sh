#!/usr/bin/env bash
# Installs what the benchmarks need, makes a release build with them, runs
# every benchmark and prints each ratio (ours / the other program's time) on
# a line of its own as "P<n>: <ratio>", after the benchmarks' own output:
#   P1-P5  the record cursor against SQLite (bench/CursorBench.cpp)
#   P6, P9, P9h, P10, P11, P11m  SQL statements against SQLite, under the
#          program's session settings with its tables held open as its
#          windows hold them (bench/SqlBench.cpp)
#   P7a    the program's start to its first painted customer window, on one
#          customer, against an empty Qt main window's (bench/StartupBench.cpp)
#   P7b    the same start on 20,000 customers against the start on one; also
#          printed as the milliseconds the 20,000 customers add ("P7b ms")
#   P8     backup against gzip -1 (bench/BackupBench.cpp)
#   P12    a filtered customer query walked through the dataset against the
#          same walk unfiltered (bench/DataSetBench.cpp)
# After them, for comparison with earlier runs, the SQL cases as they were
# first measured (the engine's default session settings, each statement
# opening its tables): P6d, P9d, P9m, P10d, P11d, P11md.
# Exits non-zero when a benchmark fails or a ratio is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. "$root/scripts/ensure-packages.sh"
. "$root/scripts/ccache-env.sh"
# The start-up benchmark runs the program, so it needs what running it needs.
ensure_purposes build run bench

build=${BENCH_BUILD_DIR:-build/release}
# -O2, the optimisation the ratios have always been measured at; -g costs
# no speed and lets a profiler name the functions.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBELVANE_BENCH=ON -DBELVANE_TESTS=OFF \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG"
cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target belvane_cursor_bench belvane_backup_bench \
  belvane_sql_bench belvane_startup_bench belvane_startup_probe belvane_empty_window_probe \
  belvane_dataset_bench

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs one benchmark program, its results also written as JSON to $out/$1.json.
run() {
  local name=$1 program=$2
  echo "== $name"
  "$build/bench/$program" --benchmark_out="$out/$name.json" --benchmark_out_format=json
}

# A counter (the ratio unless named) of the first benchmark of a JSON result
# file whose name starts with the one given (Google Benchmark writes a key a
# line).
ratio() {
  local file=$1 benchmark=$2 counter=${3:-ratio} value
  value=$(awk -v b="\"$benchmark" -v c="\"$counter\":" '
    /^ *"name": / { current = $2 }
    $1 == c && index(current, b) == 1 { sub(/,$/, "", $2); print $2; exit }' "$file")
  if [ -z "$value" ]; then
    echo "no $counter for $benchmark" >&2
    return 1
  fi
  printf '%.3f' "$value"
}

run cursor belvane_cursor_bench
run backup belvane_backup_bench
run sql belvane_sql_bench
run startup belvane_startup_bench
run dataset belvane_dataset_bench

lines=()
lines+=("P1: $(ratio "$out/cursor.json" BM_P1_BulkAppend)")
lines+=("P2: $(ratio "$out/cursor.json" BM_P2_CommittedAppend)")
lines+=("P3: $(ratio "$out/cursor.json" BM_P3_PointLookup)")
lines+=("P4: $(ratio "$out/cursor.json" BM_P4_IndexScan)")
lines+=("P5: $(ratio "$out/cursor.json" BM_P5_UnindexedFilter)")
lines+=("P6: $(ratio "$out/sql.json" BM_P6_CustomerTotals)")
lines+=("P7a: $(ratio "$out/startup.json" BM_P7a_OneCustomerAgainstEmptyWindow)")
lines+=("P7b: $(ratio "$out/startup.json" BM_P7b_ManyCustomersAgainstOne)")
lines+=("P7b ms: $(ratio "$out/startup.json" BM_P7b_ManyCustomersAgainstOne added_ms)")
lines+=("P8: $(ratio "$out/backup.json" BM_BackupAgainstGzip)")
lines+=("P9: $(ratio "$out/sql.json" BM_P9_PointLookupCanned)")
lines+=("P9h: $(ratio "$out/sql.json" BM_P9h_PointLookupCannedHeld)")
lines+=("P10: $(ratio "$out/sql.json" BM_P10_PointLookupLive)")
lines+=("P11: $(ratio "$out/sql.json" BM_P11_ThreeTableJoin)")
lines+=("P11m: $(ratio "$out/sql.json" BM_P11m_ThreeTableJoinTable)")
lines+=("P12: $(ratio "$out/dataset.json" BM_P12_FilteredWalk)")
lines+=("P6d: $(ratio "$out/sql.json" BM_P6d_CustomerTotalsDefaults)")
lines+=("P9d: $(ratio "$out/sql.json" BM_P9d_PointLookupCannedDefaults)")
lines+=("P9m: $(ratio "$out/sql.json" BM_P9m_PointLookupCannedTable)")
lines+=("P10d: $(ratio "$out/sql.json" BM_P10d_PointLookupLiveDefaults)")
lines+=("P11d: $(ratio "$out/sql.json" BM_P11d_ThreeTableJoinDefaults)")
lines+=("P11md: $(ratio "$out/sql.json" BM_P11md_ThreeTableJoinTableDefaults)")
echo "== Ratios (ours / theirs)"
printf '%s\n' "${lines[@]}"
