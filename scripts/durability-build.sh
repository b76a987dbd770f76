# Sourced by the durability loops (crash.sh, swapcut.sh): installs what the
# build needs, configures the plain build when it has never been configured
# (BUILD_DIR to choose another, e.g. a release build) and builds the
# durability test program. Leaves $root and $build set and the shell in $root.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build/plain}

. "$root/scripts/ensure-packages.sh"
. "$root/scripts/ccache-env.sh"
ensure_purposes build test

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DBELVANE_BENCH=OFF -DBELVANE_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "${JOBS:-4}" --target tarn_durability_tests
