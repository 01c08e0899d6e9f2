#!/bin/sh
# How the daemon's start-up grows with its host: generates hosts of growing
# size with kyvsim-host (Ethernet ports + Fibre Channel adapters: 2+2, 16+8,
# 64+32), runs kyvExecutive on each until its first complete inventory push,
# three times, and prints per host: the daemon's CPU time to that push (its
# threads' own, min / median / max), the tools' CPU time (median), the tool
# runs and the processes the daemon started up to it (shells included), the
# peak resident memory and the document's size.
#   bench/host-scale.sh [BUILD_DIR] [SIZES] [RUNS]
# SIZES: words PORTS+ADAPTERS (default "2+2 16+8 64+32"). KYV_DAEMON=PATH
# runs another kyvExecutive on the same hosts and tools (A/B runs).
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
sizes=${2:-"2+2 16+8 64+32"}
runs=${3:-3}
. sim/hosts/run-host.sh
host_build
work=$(mktemp -d "${TMPDIR:-/tmp}/kyvscale.XXXXXX")
trap 'host_cleanup; rm -rf "$work"' EXIT

# A host description of the demo's kind: PORTS Ethernet ports on dual-port
# adapters and ADAPTERS one-port Fibre Channel adapters behind two vendor
# libraries, each in a slot of its own with a GeoID of the first family.
describe() {
    awk -v ports="$1" -v adapters="$2" 'function geo(slot) { return sprintf("r001u%02dp1i%02d", 5 + int(slot / 40), 1 + slot % 40) }
    function nic(i) { return sprintf("0000:%02x:00.%d", 16 + int(i / 2), i % 2) }
    function fc(j) { return sprintf("0000:%02x:00.0", 128 + j) }
    function wwn(prefix, j) { return sprintf("%s:%02x:%02x", prefix, int(j / 256), j % 256) }
    BEGIN {
        print "{\"name\": \"scale-" ports "+" adapters "\","
        print " \"smbios\": {\"manufacturer\": \"QEL\", \"family\": \"3A7EPID07070001\", \"productName\": \"Scale-up Server 16S\","
        printf "  \"serialNumber\": \"QZ16S000123\", \"slots\": ["
        sep = ""
        for (i = 0; i < ports; i++) { printf "%s\n   {\"designation\": \"PCIe Slot %d %s\", \"pci\": \"%s\"}", sep, int(i / 2) + 1, geo(int(i / 2)), nic(i); sep = "," }
        for (j = 0; j < adapters; j++) { s = int((ports + 1) / 2) + j; printf "%s\n   {\"designation\": \"PCIe Slot %d %s\", \"pci\": \"%s\"}", sep, s + 1, geo(s), fc(j); sep = "," }
        print "]},"
        print " \"os\": {\"product\": \"VMware ESXi\", \"version\": \"7.0.3\", \"build\": \"Releasebuild-0000001\", \"update\": \"3\", \"patch\": \"0\"},"
        print " \"memory\": {\"totalMB\": 1572864, \"freeMB\": 1179648},"
        printf " \"pci\": {\"devices\": [\n  {\"address\": \"0000:00:00.0\", \"vendorId\": \"0x8086\", \"deviceId\": \"0x2020\", \"subVendorId\": \"0x8086\", \"subDeviceId\": \"0x0000\", \"vendorName\": \"Intel Corporation\", \"deviceName\": \"Host bridge\", \"classId\": \"0x0600\", \"className\": \"Host bridge\"}"
        for (i = 0; i < ports; i++)
            printf ",\n  {\"address\": \"%s\", \"vendorId\": \"0xe7a0\", \"deviceId\": \"0x0e01\", \"subVendorId\": \"0xe75a\", \"subDeviceId\": \"0x5a0%d\", \"vendorName\": \"Example Networks\", \"deviceName\": \"Example 25GbE Ethernet Controller\", \"classId\": \"0x0200\", \"className\": \"Ethernet controller\", \"vmkernelName\": \"vmnic%d\", \"moduleName\": \"exnic\"}", nic(i), 1 + i % 2, i
        for (j = 0; j < adapters; j++)
            if (j % 2 == 0)
                printf ",\n  {\"address\": \"%s\", \"vendorId\": \"0xf1c0\", \"deviceId\": \"0xe001\", \"subVendorId\": \"0xfc5a\", \"subDeviceId\": \"0x0a01\", \"vendorName\": \"Example FC Adapters\", \"deviceName\": \"Fibre Channel Host Adapter 32Gb\", \"classId\": \"0x0c04\", \"className\": \"Fibre Channel\", \"vmkernelName\": \"vmhba%d\", \"moduleName\": \"exfc\"}", fc(j), j + 1
            else
                printf ",\n  {\"address\": \"%s\", \"vendorId\": \"0x1077\", \"deviceId\": \"0x2261\", \"subVendorId\": \"0x1077\", \"subDeviceId\": \"0x02a8\", \"vendorName\": \"QLogic Corp.\", \"deviceName\": \"Fibre Channel Host Adapter 32Gb\", \"classId\": \"0x0c04\", \"className\": \"Fibre Channel\", \"vmkernelName\": \"vmhba%d\", \"moduleName\": \"qlnativefc\"}", fc(j), j + 1
        print "]},"
        printf " \"ethernet\": ["
        for (i = 0; i < ports; i++)
            printf "%s\n  {\"name\": \"vmnic%d\", \"pci\": \"%s\", \"driver\": \"exnic\", \"adminStatus\": \"Up\", \"linkStatus\": \"Up\", \"speed\": 25000, \"duplex\": \"Full\", \"mac\": \"%s\", \"mtu\": 1500, \"description\": \"Example Networks Example 25GbE Ethernet Controller\", \"firmwareVersion\": \"7.10 0x80004cf2 1.2839.0\"}", (i ? "," : ""), i, nic(i), wwn("02:00:5e:10", i + 1)
        print "],"
        printf " \"fibreChannel\": {\"libraries\": ["
        for (l = 1; l <= 2; l++) {
            printf "%s\n  {\"name\": \"fcvendor%d\", \"adapters\": [", (l > 1 ? "," : ""), l
            sep = ""
            for (j = l - 1; j < adapters; j += 2) {
                printf "%s\n   {\"name\": \"fcvendor%d-%d\", \"vmkernelName\": \"vmhba%d\", \"serialNumber\": \"FC%06d\", \"model\": \"FC32-1P\", \"modelDescription\": \"32Gb 1-port Fibre Channel Host Adapter\", \"firmwareVersion\": \"14.0.505.11\", \"optionRomVersion\": \"14.0.505.11\", \"nodeWwn\": \"%s\", \"ports\": [{\"portWwn\": \"%s\", \"state\": \"online\"}]}", sep, l, int(j / 2), j + 1, j, wwn("20:00:00:10:9b:8a", j), wwn("10:00:00:10:9b:8a", j)
                sep = ","
            }
            printf "]}"
        }
        print "]},"
        print " \"config\": {\"InventoryQueryIntervalInSeconds\": 10, \"PushInventoryFrequencyInMinutes\": 1440, \"IPMIDoorBellMonitorInterval\": 10},"
        print " \"rmc\": {\"doorBell\": \"\"}}"
    }'
}

lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
pushed() { grep -q '"command":"WriteInventory"' "$KYV_RMC_LOG"; }

printf '%-8s %-28s %-9s %-10s %-10s %-8s %s\n' host "daemon CPU ms min/med/max" "tools ms" "tool runs" processes "peak MB" "document bytes"
for size in $sizes; do
    describe "${size%+*}" "${size#*+}" >"$work/host.json"
    : >"$work/figures"
    run=1
    while [ "$run" -le "$runs" ]; do
        host_start "$work/host.json" --set LoggingLevel=Warning --set EnableDebugLog=false
        export KYV_TIME_SCALE=0.05
        daemon_start_counted
        within 300 pushed || { echo "no inventory push on host $size" >&2; exit 1; }
        cpu=$(cat /proc/"$daemon_pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
        peak=$(awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$daemon_pid/status")
        calls=$(lines "$root/sim/calls.log")
        procs=$(awk -v d="$daemon_pid" '$1 != d' "$cpulog" 2>/dev/null | wc -l)
        tools=$(awk -v d="$daemon_pid" '$1 != d { s += $3 } END { printf "%.1f", s / 1000 }' "$cpulog" 2>/dev/null)
        bytes=$(grep -o '"command":"WriteInventory","length":[0-9]*' "$KYV_RMC_LOG" | head -1 | sed 's/.*://')
        echo "$cpu $tools $calls $procs $peak $bytes" >>"$work/figures"
        daemon_stop
        host_cleanup
        root=
        rmc_pid=
        run=$((run + 1))
    done
    sort -n "$work/figures" | awk -v size="$size" '{ c[NR] = $1; t[NR] = $2; row = $0 }
        END { m = int((NR + 1) / 2); split(row, r, " ")
              printf "%-8s %-28s %-9s %-10s %-10s %-8s %s\n", size, c[1] " / " c[m] " / " c[NR], t[m], r[3], r[4], r[5], r[6] }'
done
