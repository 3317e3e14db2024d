#!/usr/bin/env bash
# scripts/build.sh <build-folder> <cmake options...>: configures and builds.
# Qt's moc step of a target is otherwise not rerun when a header with
# Q_OBJECT is added to a folder that is already built, so its stamp is dropped
# first; the step itself only regenerates what changed.
set -euo pipefail
build="$1"
shift
cmake -S . -B "$build" -G Ninja "$@"
find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$build" -j "$(nproc)"
