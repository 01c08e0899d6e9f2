#!/bin/sh
# Runs kyvExecutive against the simulated demo host (sim/hosts/demo.json):
# installs what is missing, builds, writes the host's root, starts the
# simulated RMC and the daemon, waits for the first inventory push, shows
# what the RMC received, sends a test event and a storage drive test event
# with kyvCli and shows them at the RMC, changes an Ethernet link, a Fibre
# Channel port and an NVMe adapter's SMART health and shows the events they
# raise, sends an NVMe test event, pulls a drive of the MegaRAID 9560 and
# takes its volume offline and shows their events and the drive in the
# newest document, stops the daemon with SIGTERM and shows its stop. A
# MegaRAID controller event reaches the RMC, and the door bell brings an
# inventory with the controller's new status.
# KYV_TIME_SCALE (default 0.1) shrinks the daemon's waits; KYV_KEEP_ROOT=1
# keeps the root for a look afterwards.
set -e
cd "$(dirname "$0")"
tools/install-deps.sh
build=build
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target kyvExecutive kyvCli kyvsim-tool kyvsim-host kyvsim-rmc kyvsim-show kyvsim-physloc kyvsim-storelib >/dev/null
. sim/hosts/run-host.sh

# The Ethernet, Fibre Channel and storage caches are rebuilt every 30
# seconds here (an hour by default), so that the changes below show within
# seconds; the door bell is looked at every minute (ten by default).
refresh='CacheRefreshInSeconds={"EthernetDevices": 30, "FibreChannelDevices": 30, "StorageControllers": 30}'
doorbell='IPMIDoorBellMonitorInterval=1'
# The client may inject any event here, the storage and NVMe ones among them
# (its default mode lets only the daemon's own test event through).
host_start sim/hosts/demo.json --set "$refresh" --set "$doorbell" --set CliMode=Inject
echo "== The simulated host: sim/hosts/demo.json, root $root"
echo "   (kyv.conf: $refresh, $doorbell, CliMode=Inject)"
export KYV_TIME_SCALE="${KYV_TIME_SCALE:-0.1}"
daemon_start
echo "== kyvExecutive started (process $daemon_pid, KYV_TIME_SCALE=$KYV_TIME_SCALE)"

# The first push comes at the first readiness check (one per inventory
# query interval) at which every manager is ready: the third, after the host
# manager's 20-second boot wait. A host whose managers have nothing to report
# gets none. It is over when the daemon says
# how it ended, a moment after the RMC holds the document: only then do
# events other than the daemon's own pass, the operator's test event among them.
pushed() {
    grep -q "Success in delivering inventory string to RMC!" "$KYV_DEBUG_LOG_FILE" ||
        grep -q -e "An Error occurred in delivering inventory string to RMC!" \
            -e "No inventory information found!" "$KYV_LOG_FILE"
}
within 60 pushed || { echo "no inventory push within a minute" >&2; exit 1; }

echo
echo "== The inventory document the RMC received (WriteInventory)"
"$bin/kyvsim-show" "$KYV_RMC_LOG" inventory || echo "(none: the daemon's managers had nothing to report yet)"
echo
echo "== The events the RMC received"
"$bin/kyvsim-show" "$KYV_RMC_LOG" events

# A change in what the host's tools report, written in one step as the
# daemon may read the file at any moment; then the event it raises.
change() {
    sed -E "$2" "$1" >"$1.new" && mv "$1.new" "$1"
}
# An id can come more than once (the operator's 540 and an NVMe drive's):
# `mark` notes how many events the RMC holds, and show_event shows the
# events of the id that came after the last mark.
mark() {
    marked=$("$bin/kyvsim-show" "$KYV_RMC_LOG" count MPEventGen)
}
events_since_mark() {
    "$bin/kyvsim-show" "$KYV_RMC_LOG" events | tail -n "+$((marked + 1))" | grep "^  $1  "
}
show_event() {
    within 30 events_since_mark "$1" || { echo "no event $1 reached the RMC" >&2; exit 1; }
    events_since_mark "$1"
}

echo
echo "== An operator's test event: kyvCli -t 708"
mark
KYV_ROOT="$root" "$PWD/$build/kyvCli" -t 708
echo "== The test event the RMC received"
show_event 708

nic_list="$root/sim/cmd/localcli_network_nic_list"

echo
echo "== A storage test event for a drive bay: kyvCli -t 540 -l 0A1B2C3D4E5F6072"
mark
KYV_ROOT="$root" "$PWD/$build/kyvCli" -t 540 -l 0A1B2C3D4E5F6072
echo "== It reaches the RMC with the sample drive record"
show_event 540

echo
echo "== The MegaRAID 9560 (SKD8000123) reports a critical firmware event (locale 0x0020, class 2)"
# The stand-in storage library hands each new line of its event file to
# the daemon's callback, on the library's own thread.
mr_event='{"ctrl": 0, "code": 408, "locale": 32, "class": 2, "argType": 0, "args": "", "description": "Controller encountered a fatal error and was reset"}'
mark
printf '%s\n' "$mr_event" >>"$root/sim/storelib/events.jsonl"
show_event 398
echo "== The RMC rings the door bell (WriteInventory): the 9560's Status in the inventory that follows"
mr_status() {
    "$bin/kyvsim-show" "$KYV_RMC_LOG" inventory last | grep -A6 '"SerialNumber" : "SKD8000123"' | grep -A4 '"Status"'
}
mr_critical() {
    mr_status | grep -q '"Critical"'
}
echo WriteInventory >"$KYV_RMC_DOORBELL"
within 60 mr_critical || { echo "no inventory with the 9560 critical" >&2; exit 1; }
: >"$KYV_RMC_DOORBELL"
mr_status

echo
echo "== A cable is pulled: the tool reports vmnic0's link Down"
mark
change "$nic_list" 's/^(vmnic0 +[^ ]+ +[^ ]+ +[^ ]+ +)Up /\1Down /'
show_event 1384
echo "== It is plugged back in: Up again"
mark
change "$nic_list" 's/^(vmnic0 +[^ ]+ +[^ ]+ +[^ ]+ +)Down /\1Up /'
show_event 1390
echo "== The port of Fibre Channel adapter fcvendor1-0 goes offline"
# The vendor library's answer: port state 3, offline.
mark
change "$root/sim/hba/fcvendor1.json" 's/"state" : [0-9]+/"state" : 3/'
show_event 385
echo "== NVMe adapter vmhba4's SMART log shows a temperature warning"
# The NVMe health poll reads it every 10 seconds.
smart_log="$root/sim/cmd/esxcli_nvme_device_log_smart_get_-A_vmhba4"
mark
change "$smart_log" 's/^( *Temperature Warning:) false/\1 true/'
show_event 836
show_event 539
echo "== Its temperature is back within the thresholds"
mark
change "$smart_log" 's/^( *Temperature Warning:) true/\1 false/'
show_event 835
show_event 540
echo "== An operator's NVMe test event: kyvCli -t 836"
mark
KYV_ROOT="$root" "$PWD/$build/kyvCli" -t 836
within 30 events_since_mark 836 || { echo "no event 836 reached the RMC" >&2; exit 1; }
echo "== The events 836 the RMC received: the warning above, then the test event"
"$bin/kyvsim-show" "$KYV_RMC_LOG" events 836


# The storage library stand-in's answers and its event file: a line
# appended there is delivered to the daemon's event callback.
storelib="$root/sim/storelib"
# One firmware event of the 9560 (controller 0): its code, locale (2 a
# drive, 1 a volume), class (0 info, 2 critical), argument type and the
# leading argument bytes in hexadecimal (the rest of the 96 are zeros).
inject() {
    args=$(printf '%-192s' "$5" | tr ' ' 0)
    printf '{"ctrl": 0, "code": %d, "locale": %d, "class": %d, "argType": %d, "args": "%s", "description": "%s"}\n' \
        "$1" "$2" "$3" "$4" "$args" "$6" >>"$storelib/events.jsonl"
}
echo
echo "== A drive of the MegaRAID 9560 is pulled: the library reports it offline and raises 0x0070"
# Drive WFK0AB12: device id 8 (0800), enclosure 252 (fc), slot 1 (01).
mark
change "$storelib/fixture.json" 's/^( *)"deviceId" : 8,$/&\n\1"fwState" : 16,/'
inject 112 2 0 1 0800fc01 "Removed: PD 08(e0xfc/s1)"
show_event 538
echo "== The removal asks for a rebuild and a push: the newest document shows the drive"
pulled() {
    "$bin/kyvsim-show" "$KYV_RMC_LOG" inventory last | grep -A4 '"SerialNumber" : "WFK0AB12"'
}
pulled_offline() {
    pulled | grep -q '"Offline"'
}
within 30 pulled_offline || { echo "no inventory push with the pulled drive offline" >&2; exit 1; }
pulled
echo "== Its RAID1 volume goes offline (0x00fc, critical)"
mark
change "$storelib/fixture.json" '0,/"state" : 3/s//"state" : 0/'
inject 252 1 2 2 0000 "State change on VD 00/0 from OPTIMAL(3) to OFFLINE(0)"
show_event 681
echo
echo "== Stopping kyvExecutive with SIGTERM"
mark
daemon_stop
echo "kyvExecutive ended with exit status $daemon_status"
echo "== Its stop event"
show_event 435
echo
echo "== The daemon's log ($KYV_LOG_FILE)"
cat "$KYV_LOG_FILE"
[ "$daemon_status" -eq 0 ]
