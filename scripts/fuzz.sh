#!/usr/bin/env bash
# Runs the fuzz programs of fuzz/ with clang's libFuzzer:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --all [SECONDS]  builds every fuzz program and runs each
#                                    for SECONDS (20) from its corpus, side by
#                                    side; fails when any of them finds a fault
#   scripts/fuzz.sh --build          builds every fuzz program and stops
# TARGET is a source name of fuzz/ (TableFiles, FilterText, ...). The clang
# tree build/fuzz is configured and built when needed (BELVANE_FUZZ_PREBUILT=1
# skips the build, for runs in parallel after one --build). New inputs go to
# the work corpus build/fuzz/work/TARGET (or FUZZ_WORK_DIR); the committed corpus
# fuzz/corpus/TARGET is only read; fuzz/TARGET.dict, when there is one, is
# the program's dictionary. A crash, hang, leak or runaway allocation
# is written to build/fuzz/artifacts/TARGET/ and fails the run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tree=build/fuzz

usage() {
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...] | --all [SECONDS] | --build" >&2
  echo "targets: $(cd fuzz && ls ./*.cpp | sed 's|^\./||; s|\.cpp$||' | tr '\n' ' ')" >&2
  exit 2
}

build() {
  . "$root/scripts/ensure-packages.sh"
  . "$root/scripts/ccache-env.sh"
  ensure_purposes build sanitize
  if [ ! -f "$tree/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DBELVANE_FUZZ=ON -DBELVANE_TESTS=OFF -DBELVANE_WERROR=ON \
      -DBELVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  fi
  cmake --build "$tree" --target "$1" -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
}

# Every program for the same time, side by side, each from a fresh work
# corpus so the start stays short; a summary line per program.
run_all() {
  local seconds=$1 status=0 i source
  local pids=() targets=()
  build fuzzers
  mkdir -p "$tree/logs"
  for source in fuzz/*.cpp; do
    local target
    target=$(basename "$source" .cpp)
    rm -rf "$tree/all-work/$target"
    BELVANE_FUZZ_PREBUILT=1 FUZZ_WORK_DIR="$tree/all-work/$target" bash "$root/scripts/fuzz.sh" "$target" "$seconds" \
      >"$tree/logs/all-$target.log" 2>&1 &
    pids+=($!)
    targets+=("$target")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
        "$tree/logs/all-${targets[$i]}.log" || true)"
    else
      echo "fuzz ${targets[$i]} FAILED:"
      tail -n 60 "$tree/logs/all-${targets[$i]}.log"
      status=1
    fi
  done
  return $status
}

[ $# -ge 1 ] || usage
if [ "$1" = "--build" ]; then
  build fuzzers
  exit 0
fi
if [ "$1" = "--all" ]; then
  [ $# -le 2 ] || usage
  run_all "${2:-20}"
  exit $?
fi
[ $# -ge 2 ] || usage
target=$1
seconds=$2
shift 2
[ -f "fuzz/$target.cpp" ] || usage
[ -d "fuzz/corpus/$target" ] || { echo "no seed corpus fuzz/corpus/$target" >&2; exit 2; }

[ "${BELVANE_FUZZ_PREBUILT:-0}" = 1 ] || build "fuzz_$target"

work=${FUZZ_WORK_DIR:-$tree/work/$target}
artifacts=$tree/artifacts/$target
mkdir -p "$work" "$artifacts"
dict=()
[ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
echo "== fuzz $target for $seconds s"
status=0
"$tree/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "${dict[@]}" "$@" "$work" "fuzz/corpus/$target" || status=$?
if [ $status -ne 0 ]; then
  echo "fuzz $target FAILED (exit $status); inputs kept in $artifacts/:" >&2
  ls -l "$artifacts" >&2
fi
exit $status
