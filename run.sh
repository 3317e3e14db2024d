#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on a demo installation.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWB_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
if [ -x "$build/app/weighbridge/weighbridge" ]; then
  demo="${WB_DEMO_DIR:-$PWD/demo}"
  [ -f "$demo/KOVRA.INI" ] || "$build/tools/setup/wb-setup" "$demo"
  cd "$demo" && exec "$OLDPWD/$build/app/weighbridge/weighbridge" KOVRA.INI "$@"
else
  exec "$build/bench/engine_bench/engine_bench" "$@"
fi
