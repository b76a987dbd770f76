#!/usr/bin/env bash
# Runs one shard of a test program for CTest, and fails the shard when any
# of its cases did not run to its end, not only when one failed:
#   - a case that ends the process early (exit, _exit, a crash), which
#     leaves GoogleTest's premature-exit file behind or no results at all;
#   - a case missing from the results: each shard must report exactly the
#     cases GoogleTest's own sharding gives it (case i of the program's list
#     goes to shard i mod n);
#   - a process the program started that is still running once it ended
#     (the case guards end what a case, a suite or the run left; this
#     catches what outlived a program that died), which is killed. It is
#     found by the shard's session and, as one started in a session of its
#     own leaves that, by a mark in the environment it inherited.
# A failure names the program, the shard, and the case that was running.
#
# usage: run-shard.sh PROGRAM SHARD_INDEX SHARD_COUNT RESULTS_XML
# With BELVANE_FILE_TRACE_DIR set, the program runs under strace, which
# writes every file it and its children opened or ran to that folder, for
# scripts/check-packages.sh.
set -uo pipefail

program=$1 index=$2 count=$3 results=$4
name=$(basename "$program")
label="$name shard $((index + 1)) of $count"
running="$results.running"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
rm -f "$results" "$running"
mkdir -p "$(dirname "$results")"

trace=()
if [ -n "${BELVANE_FILE_TRACE_DIR:-}" ]; then
  mkdir -p "$BELVANE_FILE_TRACE_DIR"
  trace=(strace -f --seccomp-bpf -qq -e trace=open,openat,execve -e status=successful
         -o "$BELVANE_FILE_TRACE_DIR/$name.$index.trace")
fi

# A session of its own and a mark in the environment, so whatever it leaves
# running can be found after.
mark="BELVANE_TEST_SHARD=$name.$index.$$.$RANDOM"
GTEST_TOTAL_SHARDS=$count GTEST_SHARD_INDEX=$index GTEST_OUTPUT=xml:$results \
TEST_PREMATURE_EXIT_FILE=$running env "$mark" setsid "${trace[@]}" "$program" >"$log" 2>&1 &
session=$!
wait "$session"
rc=$?
cat "$log"

failed() {
  echo "FAILED: $label: $*"
  status=1
}
status=0

# The case that started last without a result line after it, if any.
unfinished=$(awk '/^\[ RUN      \] /{c=$4} /^\[ +(OK|FAILED|SKIPPED) +\] /{if (c != "" && index($0, "] " c " (") > 0) c=""}
  END{print c}' "$log")

if [ "$rc" -ne 0 ]; then
  if [ "$rc" -gt 128 ]; then how="was killed by signal $((rc - 128))"; else how="ended with status $rc"; fi
  if [ -n "$unfinished" ]; then
    failed "the process $how while $unfinished was running; the cases after it did not run"
  else
    failed "the process $how"
  fi
elif [ -e "$running" ]; then
  failed "the process ended before its cases finished${unfinished:+, while $unfinished was running}"
fi
rm -f "$running"

# The processes of its session, and those elsewhere that carry its mark; an
# ended one that its parent has not reaped yet (a zombie) runs no more.
mapfile -t strays < <( { ps -o pid=,stat= -s "$session" 2>/dev/null | awk '$2 !~ /^Z/ {print $1}'
  grep -lsxzF "$mark" /proc/[0-9]*/environ | cut -d/ -f3; } | sort -nu)
if [ ${#strays[@]} -gt 0 ]; then
  left=$(ps -o pid=,args= -p "$(IFS=,; echo "${strays[*]}")" 2>/dev/null | sed 's/^ *//' || true)
  kill -KILL "${strays[@]}" 2>/dev/null || true
  [ -z "$left" ] || failed "processes it started were still running after it ended, and were killed:
$left"
fi

if [ "$status" -eq 0 ]; then
  if [ ! -s "$results" ]; then
    failed "it wrote no results to $results"
  else
    # The cases of this shard by GoogleTest's own list, against those the
    # results report (suites and cases named DISABLED_ are not run).
    expected=$(GTEST_OUTPUT= "$program" --gtest_list_tests 2>/dev/null | awk -v n="$count" -v k="$index" '
      /^[^ ]/ {suite=$1; next}
      /^  / {t=$1; if (suite ~ /^DISABLED_/ || suite ~ /\/DISABLED_/ || t ~ /^DISABLED_/) next;
             if (i++ % n == k) print suite t}' | sort)
    reported=$(grep -o '<testcase name="[^"]*"[^>]*classname="[^"]*"' "$results" |
      sed 's/^<testcase name="\([^"]*\)".*classname="\([^"]*\)"$/\2.\1/' | sort)
    missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$reported") | sed '/^$/d')
    if [ -z "$expected" ]; then
      failed "its program lists no cases"
    elif [ -n "$missing" ]; then
      failed "$(printf '%s\n' "$missing" | wc -l) of its cases did not run:
$missing"
    fi
  fi
fi
exit $status
