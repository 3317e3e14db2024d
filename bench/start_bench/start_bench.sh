#!/usr/bin/env bash
# The program's start as a person waits for it: from the command to its login
# dialog shown on the display, against a bare Qt dialog started the same way.
# Both run on a private Xvfb, on a new English installation made by the
# set-up tool; each is started ROUNDS times (default 7) and killed once its
# window is mapped. Prints "name count milliseconds" with the median, and the
# machine's load.
#
# Usage: bench/start_bench/start_bench.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR: a build folder with WB_BENCH=ON (default build/release).
set -euo pipefail
build=$(realpath "${1:-build/release}")
rounds=${2:-7}
program="$build/app/weighbridge/weighbridge"
setup="$build/tools/setup/wb-setup"
bare="$build/bench/start_bench/bare_dialog"
for f in "$program" "$setup" "$bare"; do [ -x "$f" ] || { echo "start_bench: $f is not built" >&2; exit 2; }; done
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || { echo "start_bench: $tool is missing" >&2; exit 2; }; done

work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
for _ in $(seq 1 100); do grep -q . "$work/display" && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb

site="$work/site"
printf 'PW1\n' | "$setup" "$site" --admin ADMIN --company "Bench" --demo > "$work/setup.log" 2>&1 ||
  { cat "$work/setup.log" >&2; exit 1; }
# English captions: the login dialog's title is then the program's English title.
sed -i 's/^Language=2\r$/Language=1\r/' "$site/KOVRA.INI"
title='^KOVRA SOFTWARE$'

now_ms() { date +%s%3N; }

# One start: milliseconds from the command to a visible window named $2.
start_once() {
  local name=$1 pattern=$2; shift 2
  local t0 pid t1
  t0=$(now_ms)
  (cd "$site" && exec "$@" > "$work/$name.log" 2>&1) &
  pid=$!
  while ! xdotool search --onlyvisible --name "$pattern" > /dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "start_bench: $name ended before its window showed" >&2
      cat "$work/$name.log" >&2
      return 1
    fi
    if [ $(( $(now_ms) - t0 )) -gt 60000 ]; then
      echo "start_bench: $name showed no window within 60 s" >&2
      kill "$pid"
      return 1
    fi
    sleep 0.005
  done
  t1=$(now_ms)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(( t1 - t0 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2] + a[NR/2+1]) / 2)}'; }

echo "# load $(cut -d' ' -f1-3 /proc/loadavg)"
program_ms=() bare_ms=()
for _ in $(seq 1 "$rounds"); do
  # A B A B, so that a change of load falls on both alike.
  program_ms+=("$(start_once program "$title" "$program" KOVRA.INI)")
  bare_ms+=("$(start_once bare '^bare yardstick$' "$bare" 'bare yardstick')")
done
echo "start_to_login $rounds $(printf '%s\n' "${program_ms[@]}" | median)"
echo "bare_dialog $rounds $(printf '%s\n' "${bare_ms[@]}" | median)"
