#!/usr/bin/env bash
# ./run.sh makes its demo installation with the set-up tool: the password
# must reach the tool on standard input, never on its command line, where
# every local user can read it. run.sh is run in a copy of the tree whose
# install, build, set-up and program steps are stand-ins that record what
# they were given.
set -u
src="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/build/release/tools/setup" "$work/build/release/app/weighbridge"
cp "$src/run.sh" "$work/"
printf '#!/bin/sh\nexit 0\n' > "$work/scripts/deps.sh"
printf '#!/bin/sh\nexit 0\n' > "$work/scripts/build.sh"
cat > "$work/build/release/tools/setup/wb-setup" <<'TOOL'
#!/bin/sh
printf '%s\n' "$@" > "$WB_RECORD/args"
cat > "$WB_RECORD/stdin"
mkdir -p "$1" && : > "$1/KOVRA.INI"
TOOL
printf '#!/bin/sh\nexit 0\n' > "$work/build/release/app/weighbridge/weighbridge"
chmod +x "$work/run.sh" "$work/scripts/"*.sh "$work/build/release/tools/setup/wb-setup" \
  "$work/build/release/app/weighbridge/weighbridge"
mkdir "$work/record"

WB_RECORD="$work/record" WB_DEMO_DIR="$work/demo" WB_DEMO_PASSWORD=QZ7K2M "$work/run.sh" > "$work/out" 2>&1
rc=$?
[ $rc -eq 0 ] || { echo "FAIL: run.sh exited with $rc"; cat "$work/out"; exit 1; }
if grep -q QZ7K2M "$work/record/args"; then
  echo "FAIL: the password is on the set-up tool's command line:"; cat "$work/record/args"; exit 1
fi
[ "$(cat "$work/record/stdin")" = "QZ7K2M" ] || { echo "FAIL: standard input held: $(cat "$work/record/stdin")"; exit 1; }
grep -qx -- "--company" "$work/record/args" || { echo "FAIL: no company name given"; exit 1; }
grep -q "Password: QZ7K2M" "$work/demo/LOGIN.txt" || { echo "FAIL: LOGIN.txt lacks the password"; exit 1; }
[ "$(stat -c %a "$work/demo/LOGIN.txt")" = 600 ] || { echo "FAIL: LOGIN.txt is readable by others"; exit 1; }
echo "run.sh: the password went to the set-up tool on standard input"
