#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, if
# any is missing (--list prints their names and does nothing else). When
# everything is installed it asks nothing of apt-get, so it works offline,
# without root and while another install holds the lock.
set -euo pipefail
# Real package names, one per line: a virtual name is never reported as
# installed and would make every run ask the package registry.
pkgs=(
  build-essential
  cmake
  ninja-build
  pkg-config
  clang
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  qt6-base-dev
  qt6-base-dev-tools
  qt6-serialport-dev
  qt6-svg-dev
  libwmf-dev
  libemf2svg-dev
  libcups2-dev
  cups
  printer-driver-cups-pdf
  libsodium-dev
  fonts-thai-tlwg
  fonts-dejavu-core
  python3
  python3-dbfread
  python3-dbf
  perl
  libdbd-xbase-perl
  poppler-utils
  xvfb
  xauth
  xdotool
  lintian
)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${pkgs[@]}"
  exit 0
fi
missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
