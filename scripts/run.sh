#!/usr/bin/env bash
# Starts Belvane from a checkout: installs the Debian packages the program
# needs to build and run, builds the program and its data-folder tool, gives
# the built program a portable home (a belvane.ini beside it) with a data
# folder holding every table, and starts it with this script's arguments
# (e.g. -r to repair every table first).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

. "$root/scripts/ensure-packages.sh"
. "$root/scripts/ccache-env.sh"
ensure_purposes build run

build=build/run
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBELVANE_TESTS=OFF -DBELVANE_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target belvane belvane-mkdata

program_folder="$build/app/shell/program"
# A settings file beside the program makes its folder the program's home,
# so a checkout's run never touches the user's own Belvane data.
[ -e "$program_folder/belvane.ini" ] || : >"$program_folder/belvane.ini"
unset BELVANE_HOME
# Creates only the tables that are missing; an existing data folder keeps
# its rows.
"$build/app/mkdata/program/belvane-mkdata" "$program_folder/data"

exec "$program_folder/belvane" "$@"
