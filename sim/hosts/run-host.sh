# Shell functions that run kyvExecutive on a simulated host, for the demo
# and the benchmarks. Sourced with `build` set to the build directory:
#   . sim/hosts/run-host.sh
#   host_build                                        builds the daemon and the host's stand-ins
#   host_start DESCRIPTION [kyvsim-host options...]   root, RMC (sets root, rmc_pid)
#   daemon_start                                      kyvExecutive (sets daemon_pid)
#     with $daemon_env: further VAR=VALUE words for the daemon's environment
#     (benchmarks), and $KYV_DAEMON: another kyvExecutive to run (A/B runs)
#   daemon_start_counted                              the same, each process it starts (and the
#                                                     daemon) logging its CPU time to $cpulog
#   daemon_stop                                       SIGTERM, wait (sets daemon_status)
#   host_stop                                         the daemon and the RMC stopped, the root
#                                                     removed: the next host_start begins afresh
#   within SECONDS COMMAND...                         waits until the command succeeds
#   lines FILE, now, rmc_pushed, rmc_written          what the benchmarks measure by (below)
# The root's paths are then in the variables of $root/sim/host.env. On exit
# both processes are stopped and the root is removed (KYV_KEEP_ROOT=1 keeps
# it). KYV_TIME_SCALE is passed on to the daemon.

bin="$PWD/$build/sim/bin"
root=
rmc_pid=
daemon_pid=

host_cleanup() {
    [ -n "$daemon_pid" ] && kill "$daemon_pid" 2>/dev/null && wait "$daemon_pid" 2>/dev/null
    [ -n "$rmc_pid" ] && kill "$rmc_pid" 2>/dev/null && wait "$rmc_pid" 2>/dev/null
    if [ -z "$root" ]; then
        return 0
    elif [ -n "$KYV_KEEP_ROOT" ]; then
        echo "(the host's root is kept in $root)"
    else
        rm -rf "$root"
    fi
}
trap host_cleanup EXIT
trap 'exit 1' INT TERM

# Waits up to $1 seconds until the command after it succeeds.
within() {
    limit=$(($1 * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        limit=$((limit - 1))
        [ "$limit" -gt 0 ] || return 1
        sleep 0.1
    done
}

# A file's lines; 0 when there is no file.
lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
# The time, in seconds with nanoseconds.
now() { date +%s.%N; }
# Whether the RMC has received an inventory document.
rmc_pushed() { grep -q '"command":"WriteInventory"' "$KYV_RMC_LOG"; }
# When the RMC's log was last written: the push, as it is looked for.
rmc_written() { stat -c %.9Y "$KYV_RMC_LOG"; }

host_build() {
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 4)" --target kyvExecutive kyvsim-tool kyvsim-host \
        kyvsim-rmc kyvsim-physloc kyvsim-storelib kyvsim-hba kyvsim-cpulog >/dev/null
}

host_start() {
    root=$(mktemp -d "${TMPDIR:-/tmp}/kyvhost.XXXXXX")
    "$bin/kyvsim-host" "$@" --root "$root"
    . "$root/sim/host.env"
    "$bin/kyvsim-rmc" --socket "$KYV_RMC_SOCKET" --log "$KYV_RMC_LOG" --doorbell-file "$KYV_RMC_DOORBELL" \
        >"$root/sim/rmc/rmc.out" 2>&1 &
    rmc_pid=$!
    within 10 grep -q listening "$root/sim/rmc/rmc.out" || {
        echo "the simulated RMC did not start:" >&2
        cat "$root/sim/rmc/rmc.out" >&2
        return 1
    }
}

# The location and storage libraries are found by name, as on the host.
daemon_start() {
    libraries="$PWD/$build/sim/storelib:$PWD/$build/sim/physloc"
    # env execs the daemon, so $! is the daemon's process.
    # shellcheck disable=SC2086 # daemon_env is a list of words
    env KYV_ROOT="$root" PATH="$bin:$PATH" LD_LIBRARY_PATH="$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        $daemon_env "${KYV_DAEMON:-$PWD/$build/kyvExecutive}" >"$root/sim/daemon.out" 2>&1 &
    daemon_pid=$!
}

# For the benchmarks: sim/cpulog preloaded, so every process the daemon
# starts, and the daemon itself, adds a line to $root/sim/cpu.log as it ends.
daemon_start_counted() {
    cpulog="$root/sim/cpu.log"
    daemon_env="LD_PRELOAD=$PWD/$build/sim/lib/libkyvsim-cpulog.so KYV_SIM_CPU_LOG=$cpulog"
    daemon_start
}

# Sends SIGTERM and waits; sets daemon_status.
daemon_stop() {
    kill -TERM "$daemon_pid"
    daemon_status=0
    wait "$daemon_pid" || daemon_status=$?
    daemon_pid=
}

# Stops the daemon (when it runs) and the RMC and removes the root, for a
# benchmark that starts one host after another.
host_stop() {
    [ -z "$daemon_pid" ] || daemon_stop
    host_cleanup
    root=
    rmc_pid=
}
