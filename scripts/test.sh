#!/usr/bin/env bash
# Installs what the build needs, builds the plain and the sanitizer build,
# and runs every test in both; builds the fuzz programs and runs each for a
# while; then checks that the package lists name every package the builds
# used (scripts/check-packages.py). Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. "$root/scripts/ensure-packages.sh"
. "$root/scripts/ccache-env.sh"
purposes="build run test sanitize"
ensure_purposes $purposes

jobs=$(nproc)
start=$(date +%s)
status=0
mkdir -p build/logs

# The tests draw only with the faces the listed packages bring: fontconfig
# opens any face it sees to draw a glyph the asked-for face lacks, so a face
# of a package installed beside the lists would draw in the tests and fail
# the package check, though a fresh machine lacks it.
/usr/bin/python3 scripts/check-packages.py --purposes "${purposes// /,}" --fontconfig build/fontconfig/fonts.conf
export FONTCONFIG_FILE=$root/build/fontconfig/fonts.conf

# ccache's hits and misses during this run, from its counters before and after.
ccache_counts() {
  ccache --print-stats 2>/dev/null | awk -F'\t' '$1=="direct_cache_hit"||$1=="preprocessed_cache_hit"{h+=$2}
    $1=="cache_miss"{m=$2} END{print h+0, m+0}'
}
read -r hits_before misses_before < <(ccache_counts)
ccache_hits() {
  local hits misses
  read -r hits misses < <(ccache_counts)
  hits=$((hits - hits_before)) misses=$((misses - misses_before))
  [ $((hits + misses)) -gt 0 ] || return 0
  echo "ccache: $hits hits, $misses misses ($(( 100 * hits / (hits + misses) ))% hits)"
}

# Each step's time, printed at the end.
timings=()
note_time() { timings+=("$(printf '%-34s %5d s' "$1" "$(( $(date +%s) - $2 ))")"); }

# A step that runs in the background beside the next build: the tests wait
# on files, locks and child processes much of their time, and a build fills
# those gaps. Its output goes to a log, printed whole when it is waited for.
background_pid=
run_beside() {
  local name=$1 log=$2; shift 2
  ( t=$(date +%s); rc=0; "$@" >"$log" 2>&1 || rc=$?
    echo "== $name took $(( $(date +%s) - t )) s" >>"$log"; exit $rc ) &
  background_pid=$!
}
wait_beside() {
  local name=$1 log=$2 rc=0
  wait "$background_pid" || rc=$?
  echo "== $name"
  cat "$log"
  timings+=("$(printf '%-34s %5d s' "$name" "$(sed -n 's/^== .* took \([0-9]*\) s$/\1/p' "$log" | tail -n 1)")")
  return $rc
}
trap '[ -z "$background_pid" ] || kill "$background_pid" 2>/dev/null || true' EXIT

# How many cases a build's test run ran and skipped, from the results each
# test shard writes: CTest counts the shards, not the cases.
count_cases() {
  local dir=$1/test-results
  [ -d "$dir" ] || { echo "no test results in $dir"; return; }
  cat "$dir"/*.xml | awk '/<testcase /{n++} /<testcase .*result="skipped"/{s++}
    END{printf "%d cases ran, %d of them skipped\n", n, s}'
}
run_tests() {
  local dir=$1 timeout=$2
  rm -rf "$dir/test-results"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout "$timeout") || return 1
}
# The plain build's tests run under strace, which notes every file they
# open or run, for the package check.
run_traced_tests() {
  rm -rf "$1/file-traces"
  BELVANE_FILE_TRACE_DIR=$root/$1/file-traces run_tests "$@"
}

# Warnings are errors in the test command's builds.
configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DBELVANE_BENCH=OFF -DBELVANE_TESTS=ON -DBELVANE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

# Line tables are what a failing test's stack trace and the sanitizers'
# reports need; full debug information made both builds a third slower.
t=$(date +%s)
configure_and_build build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
note_time "Build: plain" "$t"

run_beside "Tests: plain build" build/logs/plain-tests.log run_traced_tests build/plain 600

# The sanitizer build is clang's: with the address and undefined-behaviour
# sanitizers it compiles in half of GCC's time (GCC's instrumented test files
# took twice as long), and a second compiler's warnings catch what the
# first lets pass. Naming the compiler makes CMake start afresh in a build
# folder that an older run configured with GCC.
t=$(date +%s)
configure_and_build build/sanitize -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DBELVANE_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
note_time "Build: sanitizer (beside tests)" "$t"
wait_beside "Tests: plain build" build/logs/plain-tests.log || status=1

# The fuzz programs, a third build of the engine with clang's libFuzzer,
# build beside the sanitizer tests; then each runs for 20 seconds from its
# corpus, side by side, and any finding fails the run.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_beside "Tests: sanitizer build" build/logs/sanitize-tests.log run_tests build/sanitize 900
t=$(date +%s)
fuzz_built=0
bash scripts/fuzz.sh --build && fuzz_built=1
note_time "Build: fuzz programs (beside tests)" "$t"
wait_beside "Tests: sanitizer build" build/logs/sanitize-tests.log || status=1
background_pid=

echo "== Fuzzing: every program for 20 s from its corpus, side by side"
t=$(date +%s)
if [ $fuzz_built = 1 ]; then
  bash scripts/fuzz.sh --all 20 || status=1
else
  echo "the fuzz programs did not build"
  status=1
fi
note_time "Fuzzing" "$t"

echo "== Package check: every system file the builds used is brought by a package on the lists"
t=$(date +%s)
/usr/bin/python3 scripts/check-packages.py --purposes "${purposes// /,}" \
  --build build/plain --build build/sanitize --build build/fuzz --traces build/plain/file-traces \
  --probe build/plain/tests/app/support/belvane_runtime_files_probe || status=1
note_time "Package check" "$t"

echo "== Steps"
printf '%s\n' "${timings[@]}"
echo "Plain build: $(count_cases build/plain)"
echo "Sanitizer build: $(count_cases build/sanitize)"
ccache_hits
echo "Test run took $(( $(date +%s) - start )) s"
exit $status
