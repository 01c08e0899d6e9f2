#!/bin/sh
# Runs one test program in a fresh simulated host root: KYV_ROOT points at a
# new temporary directory, the tool stand-ins come first on PATH, and the
# configuration is the test's own (KYV_TEST_CONF) or one that sends every
# line, debug lines included, to the captured syslog sink.
#
# In a sanitizer build every report of the program, and of every process it
# starts, goes to a file under the root: any such file fails the test,
# whatever the program's exit status.
root=$(mktemp -d "${TMPDIR:-/tmp}/kyvtest.XXXXXX") || exit 1
export KYV_ROOT="$root"
reports="$root/sanitizer"
mkdir -p "$reports"
report="log_path=$reports/report"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}$report"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}$report"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}$report"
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
for file in "$reports"/report.*; do
    [ -e "$file" ] || continue
    echo "sanitizer report $(basename "$file"):" >&2
    cat "$file" >&2
    [ $status -ne 0 ] || status=1
done
if [ -z "$KYV_KEEP_ROOT" ]; then
    rm -rf "$root"
else
    echo "kept test root: $root" >&2
fi
exit $status
