#!/usr/bin/env bash
# Installs what the build needs, builds the plain and the sanitizer build,
# and runs every test in both. Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. "$root/scripts/ensure-packages.sh"
. "$root/scripts/ccache-env.sh"
ensure_packages build-essential cmake ninja-build ccache pkg-config \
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

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DBELVANE_BENCH=OFF "$@"
  cmake --build "$dir" -j "$jobs"
}

configure_and_build build/plain -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_and_build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBELVANE_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"

status=0
echo "== Tests: plain build"
(cd build/plain && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
echo "== Tests: sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/sanitize && ctest --output-on-failure -j "$jobs" --timeout 900) || status=1

echo "== Fuzzing: every target for 20 s from its corpus, side by side"
if scripts/fuzz.sh --build; then
  mkdir -p build/fuzz/logs
  pids=()
  targets=()
  for source in fuzz/*.cpp; do
    target=$(basename "$source" .cpp)
    # A fresh work corpus each run, so the start-up stays short.
    rm -rf "build/fuzz/ci-work/$target"
    BELVANE_FUZZ_PREBUILT=1 FUZZ_WORK_DIR="build/fuzz/ci-work/$target" scripts/fuzz.sh "$target" 20 \
      >"build/fuzz/logs/ci-$target.log" 2>&1 &
    pids+=($!)
    targets+=("$target")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
        "build/fuzz/logs/ci-${targets[$i]}.log" || true)"
    else
      echo "fuzz ${targets[$i]} FAILED:"
      tail -n 60 "build/fuzz/logs/ci-${targets[$i]}.log"
      status=1
    fi
  done
else
  status=1
fi

echo "Test run took $(( $(date +%s) - start )) s"
exit $status
