#!/bin/sh
# Runs one test program in a fresh simulated host root: KYV_ROOT points at a
# new temporary directory, the tool stand-ins come first on PATH, and the
# configuration is the test's own (KYV_TEST_CONF) or one that sends every
# line, debug lines included, to the captured syslog sink.
root=$(mktemp -d "${TMPDIR:-/tmp}/kyvtest.XXXXXX") || exit 1
export KYV_ROOT="$root"
if [ -n "$KYV_SIM_BIN" ]; then
    PATH="$KYV_SIM_BIN:$PATH"
    export PATH
fi
mkdir -p "$root/etc/config/qel/kyv" "$root/sim/cmd" "$root/opt/qel/kyv/data" "$root/opt/qel/kyv/log" \
    "$root/var/run" "$root/var/tmp" "$root/tmp"
if [ -n "$KYV_TEST_CONF" ]; then
    cp "$KYV_TEST_CONF" "$root/etc/config/qel/kyv/kyv.conf"
else
    cat > "$root/etc/config/qel/kyv/kyv.conf" <<'CONF'
{
  "LoggingLevel": "Info",
  "EnableDebugLog": true,
  "KYVLogLocation": "syslog",
  "DebugLogLocation": "syslog"
}
CONF
fi
"$@"
status=$?
if [ -z "$KYV_KEEP_ROOT" ]; then
    rm -rf "$root"
else
    echo "kept test root: $root" >&2
fi
exit $status
