#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on a demo installation.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=build/release
./scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DWB_TESTS=OFF
if [ -x "$build/app/weighbridge/weighbridge" ]; then
  demo="${WB_DEMO_DIR:-$PWD/demo}"
  if [ ! -f "$demo/KOVRA.INI" ]; then
    # A new demo installation gets its own random password, kept beside it.
    pw="${WB_DEMO_PASSWORD:-$(python3 -c 'import secrets, string; print("".join(secrets.choice(string.ascii_uppercase + string.digits) for _ in range(6)))')}"
    # The password goes in on standard input: a command line is readable by every local user.
    printf '%s\n' "$pw" | "$build/tools/setup/wb-setup" "$demo" --admin ADMIN --company "Demo Weighbridge" --demo
    (umask 077 && printf 'User: ADMIN\nPassword: %s\n' "$pw" > "$demo/LOGIN.txt")
  fi
  if [ -f "$demo/LOGIN.txt" ]; then
    echo "Log in to the demo installation with:"
    sed 's/^/  /' "$demo/LOGIN.txt"
  fi
  cd "$demo" && exec "$OLDPWD/$build/app/weighbridge/weighbridge" KOVRA.INI "$@"
else
  exec "$build/bench/engine_bench/engine_bench" "$@"
fi
