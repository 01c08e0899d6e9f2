#!/bin/sh
# What the idle daemon costs: runs kyvExecutive on the demo host for a fixed
# simulated time after its start-up, three times, and reports its CPU time
# per thread and in all, the CPU time of the tools it started, its wake-ups,
# its peak resident memory and how often it ran the host's tools, each as
# minimum, median and maximum of the runs.
#   bench/daemon-idle.sh [BUILD_DIR] [SIMULATED_SECONDS] [TIME_SCALE] [RUNS]
# Defaults: build, 600 simulated seconds, scale 0.05 (30 seconds of real
# time), 3 runs. The daemon's waits are scaled, so it wakes 1/scale times as
# often as on the host: CPU time is reported per simulated hour, which is
# what the host would see. The daemon's CPU time is its threads' own
# (/proc/PID/task/TID/schedstat, nanoseconds); the tools' is what each
# process it started reported at its end (sim/cpulog, microseconds).
# KYV_DAEMON=PATH runs another kyvExecutive on the same host and tools.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
simulated=${2:-600}
scale=${3:-0.05}
runs=${4:-3}
. sim/hosts/run-host.sh
host_build
results=$(mktemp -d "${TMPDIR:-/tmp}/kyvidle.XXXXXX")
trap 'host_cleanup; rm -rf "$results"' EXIT

# One line per thread, in the order the threads were started: thread id,
# nanoseconds on a processor, times it went to sleep.
threads() {
    for task in /proc/"$daemon_pid"/task/*; do
        printf '%s %s %s\n' "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" \
            "$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null)"
    done | sort -n
}
lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
# Microseconds the daemon's processes reported, of the lines FROM+1 to TO.
tools() { awk -v from="$2" -v to="$3" -v d="$daemon_pid" 'NR > from && NR <= to && $1 != d { s += $3 } END { print s + 0 }' "$1" 2>/dev/null || echo 0; }

run=1
while [ "$run" -le "$runs" ]; do
    host_start sim/hosts/demo.json --set LoggingLevel=Warning --set EnableDebugLog=false
    export KYV_TIME_SCALE="$scale"
    daemon_start_counted
    # Start-up: 100 simulated seconds, past the first inventory push (at most
    # nine query intervals of 10 seconds).
    sleep "$(awk -v s="$scale" 'BEGIN { print 100 * s }')"
    threads >"$results/start"
    calls_start=$(lines "$root/sim/calls.log")
    procs_start=$(lines "$cpulog")
    sleep "$(awk -v t="$simulated" -v s="$scale" 'BEGIN { print t * s }')"
    threads >"$results/end"
    calls_end=$(lines "$root/sim/calls.log")
    procs_end=$(lines "$cpulog")
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$daemon_pid/status")
    count=$(awk '/^Threads:/ { print $2 }' "/proc/$daemon_pid/status")
    tools_start=$(tools "$cpulog" 0 "$procs_start")
    tools_idle=$(tools "$cpulog" "$procs_start" "$procs_end")
    daemon_stop
    [ "$run" -eq "$runs" ] && cp "$root/sim/calls.log" "$results/calls.log" 2>/dev/null
    # The threads alive at both samples; a start-up figure of all of them.
    awk -v run="$run" -v h="$simulated" 'NR == FNR { ns[$1] = $2; w[$1] = $3; next }
        { start += ns[$1] }
        ($1 in ns) {
            i++; c = $2 - ns[$1]; k = $3 - w[$1]; idle += c; wake += k
            printf "%d thread%d %.3f\n%d thread%dw %.3f\n", run, i, c / 1e6 * 3600 / h, run, i, k * 60 / h
            if (k > 0) printf "%d thread%du %.3f\n", run, i, c / 1e3 / k
        }
        END { printf "%d startup %.3f\n%d idle %.3f\n%d wakeups %.3f\n", run, start / 1e6, run, idle / 1e6 * 3600 / h,
            run, wake * 60 / h }' "$results/start" "$results/end" >>"$results/figures"
    awk -v run="$run" -v ts="$tools_start" -v ti="$tools_idle" -v cs="$calls_start" -v ci="$((calls_end - calls_start))" \
        -v ps="$procs_start" -v pi="$((procs_end - procs_start))" -v h="$simulated" -v peak="$peak" -v n="$count" 'BEGIN {
        printf "%d toolsStartup %.3f\n%d toolsIdle %.3f\n", run, ts / 1000, run, ti / 1000 * 3600 / h
        printf "%d callsStartup %d\n%d callsCycle %.3f\n", run, cs, run, ci * 10 / h
        printf "%d procsStartup %d\n%d procsIdle %.3f\n", run, ps, run, pi * 3600 / h
        printf "%d peak %.1f\n%d threads %d\n", run, peak / 1024, run, n }' >>"$results/figures"
    run=$((run + 1))
done

echo "kyvExecutive idle on the demo host: $simulated simulated seconds at KYV_TIME_SCALE=$scale," \
    "$runs runs (min / median / max)"
awk -v runs="$runs" '
    { v[$2, $1] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
    function stat(name,   i, j, k, t, a) {
        k = 0
        for (i = 1; i <= runs; i++) if ((name, i) in v) a[++k] = v[name, i]
        for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        if (k == 0) return "-"
        return sprintf("%.1f / %.1f / %.1f", a[1], a[int((k + 1) / 2)], a[k])
    }
    END {
        printf "  start-up (first 100 simulated seconds)\n"
        printf "    daemon CPU, ms:                   %s\n", stat("startup")
        printf "    tools CPU, ms:                    %s\n", stat("toolsStartup")
        printf "    tool runs, processes:             %s; %s\n", stat("callsStartup"), stat("procsStartup")
        printf "  idle\n"
        printf "    daemon CPU, ms per simulated h:   %s\n", stat("idle")
        printf "    tools CPU, ms per simulated h:    %s\n", stat("toolsIdle")
        printf "    wake-ups per simulated minute:    %s\n", stat("wakeups")
        printf "    tool runs per 10-second cycle:    %s; processes per simulated h: %s\n", stat("callsCycle"), stat("procsIdle")
        printf "    peak resident, MB; threads:       %s; %s\n", stat("peak"), stat("threads")
        printf "  idle, per thread in start order (ms per simulated h; wake-ups per simulated minute; us per wake-up)\n"
        for (i = 1; i <= n; i++) {
            name = order[i]
            if (name !~ /^thread[0-9]+$/) continue
            printf "    %-9s %s;  %s;  %s\n", name, stat(name), stat(name "w"), stat(name "u")
        }
    }' "$results/figures"
if [ -f "$results/calls.log" ]; then
    echo "  tool runs by command (last run, whole run):"
    sort "$results/calls.log" | uniq -c | sort -rn | sed 's/^/    /'
fi
