#!/bin/sh
# What the idle daemon costs: runs kyvExecutive on the demo host for a fixed
# simulated time after its start-up, RUNS times, and prints, as median
# (minimum-maximum) of the runs, the CPU time of the daemon's own threads,
# of the storage library stand-in's event thread (which lives in the
# daemon's process but is no part of the daemon) and of the tools the daemon
# started; its wake-ups, peak resident memory and tool runs; and each
# thread's own figures. The output is Markdown tables, as the README's
# performance section quotes them.
#   bench/daemon-idle.sh [BUILD_DIR] [SIMULATED_SECONDS] [TIME_SCALE] [RUNS]
# Defaults: build, 600 simulated seconds, scale 0.05 (30 seconds of real
# time), 5 runs. The daemon's waits are scaled, so it wakes 1/scale times as
# often as on the host: CPU time is reported per simulated hour, which is
# what the host would see. A thread's CPU time is its own
# (/proc/PID/task/TID/schedstat, nanoseconds), the stand-in's thread is the
# one named "storelib-events"; the tools' is what each process the daemon
# started reported at its end (sim/cpulog, microseconds). Each run's RMC
# and root are gone before the next one starts.
# KYV_DAEMON=PATH runs another kyvExecutive on the same host and tools.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
simulated=${2:-600}
scale=${3:-0.05}
runs=${4:-5}
. sim/hosts/run-host.sh
host_build
results=$(mktemp -d "${TMPDIR:-/tmp}/kyvidle.XXXXXX")
trap 'host_cleanup; rm -rf "$results"' EXIT

# One line per thread, in the order the threads were started: thread id,
# nanoseconds on a processor, times it went to sleep, name.
threads() {
    for task in /proc/"$daemon_pid"/task/*; do
        printf '%s %s %s %s\n' "${task##*/}" "$(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)" \
            "$(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null)" \
            "$(cat "$task/comm" 2>/dev/null)"
    done | sort -n
}
# Microseconds the daemon's processes reported, of the lines FROM+1 to TO.
tools() { awk -v from="$2" -v to="$3" -v d="$daemon_pid" 'NR > from && NR <= to && $1 != d { s += $3 } END { print s + 0 }' "$1" 2>/dev/null || echo 0; }

run=1
while [ "$run" -le "$runs" ]; do
    host_start sim/hosts/demo.json --set LoggingLevel=Warning --set EnableDebugLog=false
    export KYV_TIME_SCALE="$scale"
    started=$(now)
    daemon_start_counted
    # Start-up: 100 simulated seconds, past the first inventory push (at most
    # nine query intervals of 10 seconds).
    within 300 rmc_pushed || { echo "no inventory push on the demo host" >&2; exit 1; }
    first=$(awk -v a="$started" -v b="$(rmc_written)" -v s="$scale" 'BEGIN { printf "%.3f", (b - a) / s }')
    sleep "$(awk -v f="$first" -v s="$scale" 'BEGIN { r = (100 - f) * s; print (r > 0 ? r : 0) }')"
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
    host_stop
    # The threads alive at both samples, the daemon's own numbered in start
    # order; start-up figures of all of them.
    awk -v run="$run" -v h="$simulated" 'NR == FNR { ns[$1] = $2; w[$1] = $3; next }
        { own = $4 != "storelib-events"; if (own) start += ns[$1]; else sstart += ns[$1] }
        ($1 in ns) {
            c = $2 - ns[$1]; k = $3 - w[$1]
            if (own) { name = "thread" (++i); idle += c; wake += k } else { name = "standin"; sidle += c; swake += k }
            printf "%d %s %.3f\n%d %sw %.3f\n", run, name, c / 1e6 * 3600 / h, run, name, k * 60 / h
            if (k > 0) printf "%d %su %.3f\n", run, name, c / 1e3 / k
        }
        END {
            printf "%d startup %.3f\n%d idle %.3f\n%d wakeups %.3f\n", run, start / 1e6, run, idle / 1e6 * 3600 / h, run, wake * 60 / h
            printf "%d sstartup %.3f\n%d sidle %.3f\n%d swakeups %.3f\n", run, sstart / 1e6, run, sidle / 1e6 * 3600 / h, run, swake * 60 / h
            printf "%d ownThreads %d\n", run, i
        }' "$results/start" "$results/end" >>"$results/figures"
    awk -v run="$run" -v ts="$tools_start" -v ti="$tools_idle" -v cs="$calls_start" -v ci="$((calls_end - calls_start))" \
        -v ps="$procs_start" -v pi="$((procs_end - procs_start))" -v h="$simulated" -v peak="$peak" -v n="$count" 'BEGIN {
        printf "%d toolsStartup %.3f\n%d toolsIdle %.3f\n", run, ts / 1000, run, ti / 1000 * 3600 / h
        printf "%d callsStartup %d\n%d callsCycle %.3f\n", run, cs, run, ci * 10 / h
        printf "%d procsStartup %d\n%d procsIdle %.3f\n", run, ps, run, pi * 3600 / h
        printf "%d peak %.3f\n%d threads %d\n", run, peak / 1024, run, n }' >>"$results/figures"
    echo "$run firstPush $first" >>"$results/figures"
    run=$((run + 1))
done

echo "kyvExecutive idle on the demo host: $simulated simulated seconds at KYV_TIME_SCALE=$scale, $runs runs"
echo
# Each figure as "median unit (min-max)", the range left out when the runs
# agree to the digits shown.
awk -v runs="$runs" '
    { v[$2, $1] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
    function sorted(name, a,   i, j, k, t) {
        k = 0
        for (i = 1; i <= runs; i++) if ((name, i) in v) a[++k] = v[name, i]
        for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return k
    }
    function median(name,   a, k) { k = sorted(name, a); return k ? a[int((k + 1) / 2)] : 0 }
    function stat(name, digits, unit,   a, k, f, m) {
        k = sorted(name, a)
        if (k == 0) return "-"
        f = "%." digits "f"
        m = sprintf(f, a[int((k + 1) / 2)]) (unit == "" ? "" : " " unit)
        if (sprintf(f, a[1]) == sprintf(f, a[k])) return m
        return m sprintf(" (" f "-" f ")", a[1], a[k])
    }
    END {
        # The daemon starts its threads in this order (kyvJobManager); a
        # build that starts others shows their numbers.
        split("main: stop-flag poll, once a second|Fibre Channel manager|host manager|storage manager|Ethernet manager|NVMe manager|push|door bell|request server", label, "|")
        printf "| figure (median of %d; min-max) | idle demo host |\n|---|---|\n", runs
        printf "| first inventory push, after the daemon'"'"'s start | %s |\n", stat("firstPush", 0, "simulated s")
        printf "| start-up (first 100 simulated seconds), CPU: the daemon'"'"'s own threads | %s |\n", stat("startup", 0, "ms")
        printf "| start-up, CPU: the storage library stand-in'"'"'s event thread | %s |\n", stat("sstartup", 1, "ms")
        printf "| start-up, CPU: the tools | %s; %s tool runs, %s processes |\n", stat("toolsStartup", 0, "ms"), stat("callsStartup", 0), stat("procsStartup", 0)
        for (i = 1; i <= n; i++) if (order[i] ~ /^thread[0-9]+$/) sum += median(order[i])
        printf "| idle CPU: the daemon'"'"'s own threads (%s) | %s per simulated hour; its threads'"'"' medians add up to %.0f |\n", stat("ownThreads", 0), stat("idle", 0, "ms"), sum
        printf "| idle CPU: the stand-in'"'"'s event thread | %s per simulated hour |\n", stat("sidle", 1, "ms")
        printf "| idle CPU: the tools | %s per simulated hour |\n", stat("toolsIdle", 0, "ms")
        printf "| tool runs per 10-second cycle | %s; %s processes per simulated hour |\n", stat("callsCycle", 2), stat("procsIdle", 0)
        printf "| wake-ups per simulated minute: the daemon'"'"'s own threads | %s |\n", stat("wakeups", 0)
        printf "| wake-ups per simulated minute: the stand-in'"'"'s event thread | %s |\n", stat("swakeups", 1)
        printf "| peak resident memory; threads | %s; %s |\n", stat("peak", 1, "MB"), stat("threads", 0)
        printf "\n| thread, in start order | ms per simulated hour | wake-ups per simulated minute | us per wake-up |\n|---|---|---|---|\n"
        for (i = 1; i <= n; i++) {
            name = order[i]
            if (name !~ /^thread[0-9]+$/) continue
            t = substr(name, 7) + 0
            printf "| %d %s | %s | %s | %s |\n", t, (t in label) ? label[t] : "", stat(name, 0), stat(name "w", 1), stat(name "u", 0, "us")
        }
        if ("standin" in seen)
            printf "| stand-in: storelib-events | %s | %s | %s |\n", stat("standin", 1), stat("standinw", 1), stat("standinu", 0, "us")
    }' "$results/figures"
if [ -f "$results/calls.log" ]; then
    echo
    echo "Tool runs by command (last run, whole run):"
    sort "$results/calls.log" | uniq -c | sort -rn | sed 's/^/    /'
fi
