#!/usr/bin/env bash
# scripts/deps.sh on a machine where every package it names is installed:
# it must finish without asking apt-get or sudo for anything, so apt-get and
# sudo are replaced by programs that fail and leave a mark.
# Exit 77 (skipped) when a real package of the list is not installed here.
set -u
src="$1"
deps="$src/scripts/deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
while read -r p; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = "installed" ]; then
    continue
  fi
  # A name the package database knows only as provided by others can never
  # be reported as installed: that is the fault this guards against.
  if ! apt-cache show --no-all-versions "$p" 2>/dev/null | grep -q '^Package: '; then
    echo "FAIL: $p is not a real package name" >&2
    fail=1
  else
    echo "SKIP: $p is not installed on this machine" >&2
    [ $fail -eq 0 ] && skip=1
  fi
done < <(bash "$deps" --list)
[ $fail -ne 0 ] && exit 1
[ "${skip:-0}" -eq 1 ] && exit 77

mkdir "$work/bin"
for tool in apt-get apt sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\nexit 100\n' "$tool" "$work" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
PATH="$work/bin:$PATH" bash "$deps" > "$work/out" 2>&1
rc=$?
if [ -f "$work/called" ]; then
  echo "FAIL: deps.sh asked for: $(cat "$work/called")" >&2
  exit 1
fi
if [ $rc -ne 0 ]; then
  echo "FAIL: deps.sh exited with $rc:" >&2
  cat "$work/out" >&2
  exit 1
fi
echo "deps.sh: everything installed, nothing asked"
