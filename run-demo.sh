#!/bin/sh
# Builds kyv and runs the daemon briefly against a simulated host root.
set -e
cd "$(dirname "$0")"
tools/install-deps.sh
build=build
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target kyvExecutive kyvsim-tool kyvsim-smbios kyvsim-physloc

root=$(mktemp -d "${TMPDIR:-/tmp}/kyvdemo.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/etc/config/qel/kyv" "$root/opt/qel/kyv/log" "$root/var/log/qel"
KYV_ROOT="$root" "$build/sim/bin/kyvsim-smbios" sim/smbios/demo.json
cat > "$root/etc/config/qel/kyv/kyv.conf" <<CONF
{
  "LoggingLevel": "Info",
  "EnableDebugLog": true,
  "KYVLogLocation": "$root/var/log/qel/kyv.log",
  "DebugLogLocation": "$root/var/log/qel/kyv_debug.log"
}
CONF
echo "== kyvExecutive on the simulated host in $root"
# The host's location library is found by name, as on the host; the demo
# host is of the first platform family (libpl0707.so).
KYV_ROOT="$root" PATH="$PWD/$build/sim/bin:$PATH" LD_LIBRARY_PATH="$PWD/$build/sim/physloc" "$build/kyvExecutive"
echo "== log file"
cat "$root/var/log/qel/kyv.log"
