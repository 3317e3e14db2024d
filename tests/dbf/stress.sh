#!/usr/bin/env bash
# stress.sh <test_dbf> <copies> <repeats> [filter]
# Runs several copies of the multi-station tests side by side, each in a
# folder of its own, as stations race only when many processes share the
# processors. Fails when any copy fails; prints the failing copy's output.
# The suite runs a short one; for a long one, e.g.:
#   tests/dbf/stress.sh build/test/tests/dbf/test_dbf 4 400
set -u
bin=$(realpath "$1") || exit 2
[ -x "$bin" ] || { echo "stress.sh: $1 is not a program" >&2; exit 2; }
copies=$2
repeats=$3
filter=${4:-*StationTest.FourWriters*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in $(seq 1 "$copies"); do
  mkdir -p "$work/$i"
  (cd "$work/$i" && "$bin" --gtest_filter="$filter" --gtest_repeat="$repeats" > log 2>&1; echo $? > rc) &
done
wait
status=0
for i in $(seq 1 "$copies"); do
  runs=$(grep -c '^\[       OK \]' "$work/$i/log")
  failed=$(grep -c '^\[  FAILED  \].*ms)$' "$work/$i/log")
  echo "copy $i: $runs passed, $failed failed"
  if [ "$runs" = 0 ]; then
    echo "copy $i ran no test: is the filter right?"
    status=1
  fi
  if [ "$(cat "$work/$i/rc")" != 0 ]; then
    status=1
    grep -B5 -A25 'Failure\|FAILED' "$work/$i/log" | head -80
  fi
done
exit $status
