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
#   P13    the program's own operations on data folders of 20,000 and
#          200,000 customers (bench/ScaleBench.cpp); it has no other program
#          to compare with, so it prints lines of its own: each operation's
#          median milliseconds at each size with its first run, the growth
#          from the smaller size to the larger, and the peak memory of the
#          process that ran them, each beside its goal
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
  belvane_dataset_bench belvane_scale_bench belvane_scale_probe

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs one benchmark program, its results also written as JSON to $out/$1.json.
run() {
  local name=$1 program=$2
  echo "== $name"
  "$build/bench/$program" --benchmark_out="$out/$name.json" --benchmark_out_format=json
}

# A counter of the first benchmark of a JSON result file whose name starts
# with the one given (Google Benchmark writes a key a line), printed with
# the format given.
counter() {
  local file=$1 benchmark=$2 counter=$3 format=$4 value
  value=$(awk -v b="\"$benchmark" -v c="\"$counter\":" '
    /^ *"name": / { current = $2 }
    $1 == c && index(current, b) == 1 { sub(/,$/, "", $2); print $2; exit }' "$file")
  if [ -z "$value" ]; then
    echo "no $counter for $benchmark" >&2
    return 1
  fi
  printf "$format" "$value"
}

# A counter, the ratio unless named, to three decimals.
ratio() {
  counter "$1" "$2" "${3:-ratio}" '%.3f'
}

run cursor belvane_cursor_bench
run backup belvane_backup_bench
run sql belvane_sql_bench
run startup belvane_startup_bench
run dataset belvane_dataset_bench
run scale belvane_scale_bench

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

# P13: operation (its benchmark's name after BM_P13_), its name in the
# output and its goal in milliseconds at the smaller size.
scale_lines=()
scale_line() {
  local name=$2 goal=$3 file=$out/scale.json bench=BM_P13_$1
  local small large small_ms small_first large_ms large_first growth
  small=$(counter "$file" "$bench" small_customers '%.0f')
  large=$(counter "$file" "$bench" large_customers '%.0f')
  small_ms=$(counter "$file" "$bench" small_ms '%.1f')
  small_first=$(counter "$file" "$bench" small_first_ms '%.1f')
  large_ms=$(counter "$file" "$bench" large_ms '%.1f')
  large_first=$(counter "$file" "$bench" large_first_ms '%.1f')
  growth=$(counter "$file" "$bench" growth '%.2f')
  scale_lines+=("P13 $name $small: $small_ms ms (first $small_first ms; goal <= $goal ms)")
  scale_lines+=("P13 $name $large: $large_ms ms (first $large_first ms)")
  scale_lines+=("P13 $name growth: $growth (goal <= 12)")
}
scale_line customer_list "customer list at start" 100
scale_line search_dialog "search dialog opens" 100
scale_line edit_invoice "opening an invoice" 100
scale_line invoice_number_check "closing an invoice (number check)" 100
scale_line next_invoice_number "new invoice (next number)" 100
scale_line open_invoices_report "Open Invoices report, open and count" 150
peak=BM_P13_peak_memory
scale_lines+=("P13 peak memory $(counter "$out/scale.json" $peak small_customers '%.0f'):\
 $(counter "$out/scale.json" $peak small_peak_mb '%.1f') MB")
scale_lines+=("P13 peak memory $(counter "$out/scale.json" $peak large_customers '%.0f'):\
 $(counter "$out/scale.json" $peak large_peak_mb '%.1f') MB (goal <= 128 MB)")

echo "== Ratios (ours / theirs)"
printf '%s\n' "${lines[@]}"
echo "== P13: the program's operations at scale (median of the runs)"
printf '%s\n' "${scale_lines[@]}"
