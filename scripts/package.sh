#!/usr/bin/env bash
# scripts/package.sh [build-folder]: builds the Debian package of the station
# program, the set-up tool and the indicator simulator from a release build
# (-O2 as Debian builds its packages; no sanitizers, no tests, no benchmarks;
# default folder build/package) and prints the path of the .deb on its last
# line.
# The compiler takes Debian's hardening flags (fortify, stack protector,
# read-only relocations, immediate binding); the binaries are stripped, so no
# debug information is built. ccache is used when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
# No -g (the binaries are stripped) and no -ffile-prefix-map (no source path
# reaches the binaries; without it ccache shares compilations between
# checkouts in different folders).
cxxflags=$(printf '%s\n' "$cxxflags" | sed -e 's/\(^\| \)-g\( \|$\)/ /g' -e 's/-O2//g' -e 's/-ffile-prefix-map=[^ ]*//g')
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWB_TESTS=OFF -DWB_BENCH=OFF -DWB_SANITIZE=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "${launcher[@]}" >/dev/null
find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
cmake --build "$build" -j "${WB_JOBS:-$(nproc)}"
rm -f "$build"/weighbridge_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/weighbridge_*.deb)
echo "$deb"
