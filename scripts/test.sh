#!/usr/bin/env bash
# Installs what the build needs, builds the plain and the sanitizer build,
# and runs every test in both. Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. "$root/scripts/ensure-packages.sh"
. "$root/scripts/ccache-env.sh"
ensure_packages build-essential cmake ninja-build ccache mold pkg-config \
  libgtest-dev libgmock-dev libicu-dev zlib1g-dev libsqlite3-dev clang libclang-rt-14-dev
# The program's windows: Qt 6 Widgets and PrintSupport, the offscreen platform
# the headless window tests run on, and the Tahoma and Arial faces it draws with.
ensure_packages qt6-base-dev qt6-qpa-plugins fonts-wine fonts-liberation2
# The image readers the logo is read with (TIFF, TGA, WBMP through Qt's
# plugins, JPEG 2000 through OpenJPEG), and the independent readers the
# report tests read every export back with: PDF, XML, Excel, metafile, RTF.
ensure_packages qt6-image-formats-plugins libopenjp2-7-dev \
  poppler-utils libxml2-utils python3-xlrd libwmf-bin unrtf
# E-mail: libcurl's SMTP client, the test SMTP server and the certificate
# tool its TLS variant needs; hunspell and its English dictionary for the
# spell check.
ensure_packages libcurl4-openssl-dev libssl-dev python3-aiosmtpd openssl libhunspell-dev hunspell-en-us

jobs=$(nproc)
start=$(date +%s)
status=0
mkdir -p build/logs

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

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DBELVANE_BENCH=OFF "$@"
  cmake --build "$dir" -j "$jobs"
}

# Line tables are what a failing test's stack trace and the sanitizers'
# reports need; full debug information made both builds a third slower.
t=$(date +%s)
configure_and_build build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
note_time "Build: plain" "$t"

run_beside "Tests: plain build" build/logs/plain-tests.log run_tests build/plain 600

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

echo "== Steps"
printf '%s\n' "${timings[@]}"
echo "Plain build: $(count_cases build/plain)"
echo "Sanitizer build: $(count_cases build/sanitize)"
ccache_hits
echo "Test run took $(( $(date +%s) - start )) s"
exit $status
