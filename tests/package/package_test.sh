#!/usr/bin/env bash
# tests/package/package_test.sh [build-folder]: builds the Debian package
# (scripts/package.sh, a release build in build/package), checks it with
# dpkg-deb and lintian, installs it with apt-get, makes an installation with
# the installed set-up tool and starts the installed program on a virtual
# display until its login dialog shows, in Thai as a new installation's
# screens are. Afterwards the package is removed again unless it was
# installed before the test.
# Needs root (it installs a package): run by .ci/run after ./test.sh, not by
# ctest, so that stations' test runs never install packages at the same time.
# Exit 0 when all holds, 1 on a fault, 77 when it cannot run here.
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
build="${1:-build/package}"
if [ "$(id -u)" -ne 0 ]; then
  echo "package test: skipped, installing a package needs root" >&2
  exit 77
fi
for tool in dpkg-deb lintian apt-get Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "package test: $tool is missing (scripts/deps.sh installs it)" >&2; exit 77; }
done

work=$(mktemp -d)
pids=()
installed_before=0
[ "$(dpkg-query -W -f='${db:Status-Status}' weighbridge 2>/dev/null)" = installed ] && installed_before=1
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ $installed_before -eq 0 ] && dpkg-query -W weighbridge >/dev/null 2>&1; then
    dpkg --purge weighbridge >/dev/null 2>&1 || echo "package test: could not remove the package again" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $* ($(($(date +%s) - started)) s)"; }
started=$(date +%s)

# ---- build ----
step "building the package in $build"
scripts/package.sh "$build" > "$work/package.log" 2>&1 || { tail -n 60 "$work/package.log"; fail "the package did not build"; }
deb=$(tail -n 1 "$work/package.log")
[ -f "$deb" ] || fail "no package file: $deb"
built=$(date +%s)
echo "package: $deb, built in $((built - started)) s"
version=$(sed -n 's/^project(weighbridge VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# ---- what dpkg-deb says of it ----
step "dpkg-deb --info"
dpkg-deb --info "$deb" > "$work/info" || fail "dpkg-deb --info failed"
cat "$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = weighbridge ] || fail "package name: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "version $(field Version), the source says $version"
depends=$(field Depends)
for dep in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6svg6 \
  libsodium23 libcups2 libwmf-0.2-7 libemf2svg1 libstdc++6 libc6 qt6-qpa-plugins fonts-thai-tlwg; do
  printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$dep\( \|$\)" || fail "Depends lacks $dep: $depends"
done
printf '%s\n' "$(field Recommends)" | grep -q cups || fail "cups is not recommended"
# No maintainer scripts: installing writes nothing but the package's own files.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v -x -e '' -e control -e md5sums > "$work/ctrl"
[ -s "$work/ctrl" ] && fail "unexpected control files: $(tr '\n' ' ' < "$work/ctrl")"

step "dpkg-deb --contents"
dpkg-deb --contents "$deb" | tee "$work/contents"
awk '{print $6}' "$work/contents" > "$work/paths"
outside=$(grep -v -e '^\./$' -e '^\./usr/' "$work/paths")
[ -z "$outside" ] && [ "$(grep -c . "$work/paths")" -gt 0 ] || fail "paths outside /usr: $outside"
for f in usr/bin/weighbridge usr/bin/wb-setup usr/bin/indicator_sim \
  usr/share/applications/weighbridge.desktop usr/share/icons/hicolor/scalable/apps/weighbridge.svg \
  usr/share/man/man1/weighbridge.1.gz usr/share/man/man1/wb-setup.1.gz usr/share/man/man1/indicator_sim.1.gz \
  usr/share/doc/weighbridge/copyright usr/share/doc/weighbridge/changelog.gz; do
  grep -qx "\./$f" "$work/paths" || fail "the package lacks /$f"
done
grep "^-" "$work/contents" | awk '$2 != "root/root" {print; bad=1} END {exit bad}' || fail "files not owned by root"

# ---- lintian ----
step "lintian"
lintian --tag-display-limit 0 "$deb" > "$work/lintian" 2> "$work/lintian.err"
lintian_status=$?
cat "$work/lintian"
grep -v -e 'running with root privileges' "$work/lintian.err" >&2
# Warnings that remain and why are in the README (section "Installing from the package").
expected_warnings=()
grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
while read -r line; do
  tag=$(printf '%s\n' "$line" | sed -n 's/^W: [^:]*: \([^ ]*\).*/\1/p')
  known=0
  for w in "${expected_warnings[@]}"; do [ "$tag" = "$w" ] && known=1; done
  [ $known -eq 1 ] || fail "lintian warning not explained in the README: $line"
done < <(grep '^W: ' "$work/lintian")
[ $lintian_status -le 1 ] || fail "lintian could not check the package (status $lintian_status)"

# ---- install ----
step "apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends -o Dpkg::Lock::Timeout=300 \
  "$(realpath "$deb")" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the package did not install"; }
for f in /usr/bin/weighbridge /usr/bin/wb-setup /usr/bin/indicator_sim; do
  [ "$(command -v "$(basename "$f")")" = "$f" ] || fail "$(basename "$f") is not on the PATH as $f"
done
for c in weighbridge wb-setup indicator_sim; do
  [ "$("$c" --version)" = "$c $version" ] || fail "$c --version says: $("$c" --version 2>&1)"
  "$c" --help | head -n 1 | grep -q "^usage: $c" || fail "$c --help"
  if command -v man >/dev/null; then
    [ "$(man -w "$c" 2>/dev/null)" = "/usr/share/man/man1/$c.1.gz" ] || fail "man finds no page for $c"
  fi
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/weighbridge.desktop || fail "the menu entry is not valid"
fi

# ---- the installed set-up tool makes an installation ----
step "wb-setup makes an installation"
site="$work/site"
printf 'PW1\n' | wb-setup "$site" --admin ADMIN --company "Package Test" --demo > "$work/setup.log" 2>&1 ||
  { cat "$work/setup.log"; fail "the installed wb-setup failed"; }
for f in KOVRA.INI Userlist.dbf WData.dbf Detail.dbf consec.dbf library/Main.bmp; do
  [ -e "$site/$f" ] || fail "the installation lacks $f"
done
grep -q $'^Language=2\r$' "$site/KOVRA.INI" || fail "a new installation is not in Thai (Main/Language 2)"

# ---- the installed program reaches its login on a virtual display ----
step "weighbridge on Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do grep -q . "$work/display" && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
[ "$display" != ":" ] || { cat "$work/xvfb.log"; fail "Xvfb gave no display"; }
(cd "$site" && exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb weighbridge KOVRA.INI > "$work/program.log" 2>&1) &
program=$!
pids+=($program)
# The login dialog's title is the Thai caption of the program's title.
login=$(DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --name '^โปรแกรมเครื่องชั่ง$' 2>/dev/null | head -n 1)
[ -n "$login" ] || { cat "$work/program.log"; fail "the installed program showed no login dialog within 60 s"; }
kill -0 "$program" 2>/dev/null || fail "the program ended at its login"
echo "login dialog: window $login on $display"
kill "$program"
wait "$program" 2>/dev/null
step "done: the package test passed (the build took $((built - started)) s)"
