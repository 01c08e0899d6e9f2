#!/bin/sh
# What the idle daemon costs: runs kyvExecutive on the demo host for a fixed
# simulated time and reports its CPU time, its peak resident memory and how
# often it ran the host's tools.
#   bench/daemon-idle.sh [BUILD_DIR] [SIMULATED_SECONDS] [TIME_SCALE]
# Defaults: build, 600 simulated seconds, scale 0.05 (30 seconds of real
# time). The daemon's waits are scaled, so it wakes 1/scale times as often
# as on the host: CPU time is reported per simulated hour, which is what the
# host would see, and per real second.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
simulated=${2:-600}
scale=${3:-0.05}
jobs=$(nproc 2>/dev/null || echo 4)
cmake --build "$build" -j "$jobs" --target kyvExecutive kyvsim-tool kyvsim-host kyvsim-rmc kyvsim-physloc kyvsim-storelib >/dev/null
ticks=$(getconf CLK_TCK)
. sim/hosts/run-host.sh

host_start sim/hosts/demo.json --set LoggingLevel=Warning --set EnableDebugLog=false
export KYV_TIME_SCALE="$scale"
daemon_start

# CPU ticks (user + system) of the daemon, all its threads.
cpu() { awk '{ print $14 + $15 }' "/proc/$daemon_pid/stat"; }
# Times the daemon's threads went to sleep and woke again.
wakeups() { cat /proc/$daemon_pid/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'; }
calls() { [ -f "$root/sim/calls.log" ] && wc -l <"$root/sim/calls.log" || echo 0; }

# Start-up: 100 simulated seconds, past the first inventory push (at most
# nine query intervals of 10 seconds).
start_wait=$(awk -v s="$scale" 'BEGIN { print 100 * s }')
sleep "$start_wait"
cpu_start=$(cpu)
calls_start=$(calls)
wakeups_start=$(wakeups)
idle=$(awk -v t="$simulated" -v s="$scale" 'BEGIN { print t * s }')
sleep "$idle"
cpu_end=$(cpu)
calls_end=$(calls)
wakeups_end=$(wakeups)
peak=$(awk '/^VmHWM:/ { print $2, $3 }' "/proc/$daemon_pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$daemon_pid/status")
daemon_stop

cycles=$(awk -v t="$simulated" 'BEGIN { print t / 10 }')
echo "kyvExecutive idle on the demo host: $simulated simulated seconds at KYV_TIME_SCALE=$scale ($idle s real)"
echo "  start-up:         $calls_start tool runs, $(awk -v c="$cpu_start" -v k="$ticks" 'BEGIN { printf "%.0f", c * 1000 / k }') ms CPU (first 100 simulated seconds)"
awk -v c="$((cpu_end - cpu_start))" -v k="$ticks" -v t="$simulated" -v r="$idle" 'BEGIN {
    printf "  idle CPU time:    %.0f ms (clock ticks of %.0f ms), %.1f ms per simulated hour, %.2f ms per real second\n",
           c * 1000 / k, 1000 / k, c * 1000 / k * 3600 / t, c * 1000 / k / r }'
awk -v w="$((wakeups_end - wakeups_start))" -v t="$simulated" -v r="$idle" 'BEGIN {
    printf "  idle wake-ups:    %d of all threads, %.1f per simulated minute, %.1f per real second\n", w, w * 60 / t, w / r }'
echo "  peak resident:    $peak ($threads threads)"
awk -v n="$((calls_end - calls_start))" -v c="$cycles" 'BEGIN {
    printf "  tool runs:        %d while idle, %.2f per 10-second cycle\n", n, n / c }'
if [ "$calls_end" -gt 0 ]; then
    echo "  by command (whole run):"
    sort "$root/sim/calls.log" | uniq -c | sort -rn | sed 's/^/    /'
fi
