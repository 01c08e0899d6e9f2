#!/bin/sh
# How the daemon's start-up grows with its host: generates hosts of growing
# size with kyvsim-host, runs kyvExecutive on each until its first complete
# inventory push, RUNS times, and prints a Markdown table, one row per host,
# each figure the median (minimum-maximum) of the runs: the daemon's CPU time
# to that push (its own threads', the storage library stand-in's event
# thread left out) and what each device beyond the smallest host's added to
# it, the tools' CPU time, the tool runs and processes the daemon started
# (shells included), the storage library's cache rebuilds and commands, the
# peak resident memory and what each device added to it, the document's
# size and when the push came (when the RMC's log was written).
#   bench/host-scale.sh [BUILD_DIR] [SIZES] [RUNS]
# SIZES: words PORTS+ADAPTERS+NVME+CONTROLLERSxDRIVES: Ethernet ports on
# dual-port adapters, one-port Fibre Channel adapters behind two vendor
# libraries, NVMe adapters with one namespace each, MegaRAID controllers
# behind the storage library with DRIVES drives each (SAS and SATA by turns)
# and a RAID5 volume of every four of them; each adapter and controller in a
# slot of its own with a GeoID of the first family. On every host each
# enabled manager can become ready (the NVMe manager only with an adapter:
# a host without one runs with "NVMeControllers" left out of
# "EnableResources"), so the push waits only for the host manager's boot
# wait. Defaults: "2+2+2+1x4 16+8+4+2x16 64+32+16+4x64 2+2+2+1x256
# 2+2+2+4x64", 5 runs. KYV_DAEMON=PATH runs another
# kyvExecutive on the same hosts and tools (A/B runs).
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
sizes=${2:-"2+2+2+1x4 16+8+4+2x16 64+32+16+4x64 2+2+2+1x256 2+2+2+4x64"}
runs=${3:-5}
scale=0.05
. sim/hosts/run-host.sh
host_build
work=$(mktemp -d "${TMPDIR:-/tmp}/kyvscale.XXXXXX")
trap 'host_cleanup; rm -rf "$work"' EXIT

# A host description of the demo's kind: PORTS Ethernet ports, ADAPTERS
# Fibre Channel adapters, NVME NVMe adapters and CONTROLLERS MegaRAID
# controllers with DRIVES drives each.
describe() {
    awk -v ports="$1" -v adapters="$2" -v nvme="$3" -v controllers="$4" -v drives="$5" '
    function geo(slot) { return sprintf("r001u%02dp1i%02d", 5 + int(slot / 40), 1 + slot % 40) }
    function nic(i) { return sprintf("0000:%02x:00.%d", 16 + int(i / 2), i % 2) }
    function fc(j) { return sprintf("0000:%02x:00.0", 128 + j) }
    function nv(k) { return sprintf("0001:%02x:00.0", 16 + k) }
    function mr(c) { return sprintf("0002:%02x:00.0", 16 + c) }
    function wwn(prefix, j) { return sprintf("%s:%02x:%02x", prefix, int(j / 256), j % 256) }
    function slot(address) { printf "%s\n   {\"designation\": \"PCIe Slot %d %s\", \"pci\": \"%s\"}", sep, slots + 1, geo(slots), address; sep = ","; slots++ }
    function pci(address, vendor, device, subvendor, subdevice, vendorName, deviceName, classId, className, vmkernel, module) {
        printf ",\n  {\"address\": \"%s\", \"vendorId\": \"%s\", \"deviceId\": \"%s\", \"subVendorId\": \"%s\", \"subDeviceId\": \"%s\", \"vendorName\": \"%s\", \"deviceName\": \"%s\", \"classId\": \"%s\", \"className\": \"%s\", \"vmkernelName\": \"%s\", \"moduleName\": \"%s\"}", address, vendor, device, subvendor, subdevice, vendorName, deviceName, classId, className, vmkernel, module
    }
    BEGIN {
        print "{\"name\": \"scale-" ports "+" adapters "+" nvme "+" controllers "x" drives "\","
        print " \"smbios\": {\"manufacturer\": \"QEL\", \"family\": \"3A7EPID07070001\", \"productName\": \"Scale-up Server 16S\","
        printf "  \"serialNumber\": \"QZ16S000123\", \"slots\": ["
        sep = ""
        for (i = 0; i < ports; i += 2) slot(nic(i))
        for (j = 0; j < adapters; j++) slot(fc(j))
        for (k = 0; k < nvme; k++) slot(nv(k))
        for (c = 0; c < controllers; c++) slot(mr(c))
        print "]},"
        print " \"os\": {\"product\": \"VMware ESXi\", \"version\": \"7.0.3\", \"build\": \"Releasebuild-0000001\", \"update\": \"3\", \"patch\": \"0\"},"
        print " \"memory\": {\"totalMB\": 1572864, \"freeMB\": 1179648},"
        printf " \"pci\": {\"devices\": [\n  {\"address\": \"0000:00:00.0\", \"vendorId\": \"0x8086\", \"deviceId\": \"0x2020\", \"subVendorId\": \"0x8086\", \"subDeviceId\": \"0x0000\", \"vendorName\": \"Intel Corporation\", \"deviceName\": \"Host bridge\", \"classId\": \"0x0600\", \"className\": \"Host bridge\"}"
        for (i = 0; i < ports; i++)
            pci(nic(i), "0xe7a0", "0x0e01", "0xe75a", "0x5a0" (1 + i % 2), "Example Networks", "Example 25GbE Ethernet Controller", "0x0200", "Ethernet controller", "vmnic" i, "exnic")
        for (j = 0; j < adapters; j++)
            if (j % 2 == 0)
                pci(fc(j), "0xf1c0", "0xe001", "0xfc5a", "0x0a01", "Example FC Adapters", "Fibre Channel Host Adapter 32Gb", "0x0c04", "Fibre Channel", "vmhba" (j + 1), "exfc")
            else
                pci(fc(j), "0x1077", "0x2261", "0x1077", "0x02a8", "QLogic Corp.", "Fibre Channel Host Adapter 32Gb", "0x0c04", "Fibre Channel", "vmhba" (j + 1), "qlnativefc")
        for (k = 0; k < nvme; k++)
            pci(nv(k), "0x144d", "0xa824", "0x144d", "0xa801", "Samsung Electronics Co Ltd", "NVMe SSD Controller", "0x0108", "Non-Volatile memory controller", "vmhba" (100 + k), "nvme_pcie")
        for (c = 0; c < controllers; c++)
            pci(mr(c), "0x1000", "0x005d", "0x1000", "0x0a5d", "Broadcom / LSI", "RAID controller 12Gb SAS", "0x0104", "RAID bus controller", "vmhba" (200 + c), "lsi_mr3")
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
        printf " \"nvme\": ["
        for (k = 0; k < nvme; k++)
            printf "%s\n  {\"name\": \"vmhba%d\", \"serialNumber\": \"EXS%06dNV\", \"modelNumber\": \"EXNV1600MU\", \"firmwareRevision\": \"1.2.0\", \"vendorId\": \"0x144d\", \"subsystemVendorId\": \"0x144d\", \"namespaces\": [{\"id\": 1, \"deviceName\": \"t10.NVMe____EXNV1600MU____EXS%06dNV_00000001\", \"blockSize\": 512, \"blockCount\": 3125627568}]}", (k ? "," : ""), 100 + k, k, k
        print "],"
        printf " \"megaRaid\": {\"controllers\": ["
        for (c = 0; c < controllers; c++) {
            printf "%s\n  {\"pci\": \"%s\", \"id\": %d, \"serial\": \"SK%08d\", \"firmware\": \"24.21.0-0151\", \"drives\": [", (c ? "," : ""), mr(c), c, c
            for (d = 0; d < drives; d++)
                if (d % 2 == 0)
                    printf "%s\n   {\"interface\": \"SAS\", \"deviceId\": %d, \"enclosure\": 64, \"slot\": %d, \"vendor\": \"HGST\", \"product\": \"HUC101818CS4204\", \"revision\": \"C7J0\", \"serial\": \"S%02dD%04d\", \"blocks\": 3516328368, \"blockSize\": 512}", (d ? "," : ""), d, d, c, d
                else
                    printf ",\n   {\"interface\": \"SATA\", \"deviceId\": %d, \"enclosure\": 64, \"slot\": %d, \"vendor\": \"ATA\", \"product\": \"ST2000NX0403\", \"revision\": \"NNO2\", \"serial\": \"W%02dD%04d\", \"blocks\": 3907029168, \"blockSize\": 512}", d, d, c, d
            printf "],\n   \"volumes\": ["
            for (v = 0; v < int(drives / 4); v++)
                printf "%s\n   {\"target\": %d, \"primary\": 5, \"spanDepth\": 1, \"state\": 3, \"blocks\": 10548985104, \"id\": \"600605b00e2f41d02a77c9b1%04x%04x\", \"members\": [%d, %d, %d, %d]}", (v ? "," : ""), v, c, v, 4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3
            printf "]}"
        }
        print "]},"
        print " \"config\": {\"InventoryQueryIntervalInSeconds\": 10, \"PushInventoryFrequencyInMinutes\": 1440, \"IPMIDoorBellMonitorInterval\": 10},"
        print " \"rmc\": {\"doorBell\": \"\"}}"
    }'
}

for size in $sizes; do
    # PORTS+ADAPTERS+NVME+CONTROLLERSxDRIVES as five words.
    # shellcheck disable=SC2046 # split on purpose
    set -- $(echo "$size" | tr '+x' '  ')
    [ $# -eq 5 ] || { echo "a size is PORTS+ADAPTERS+NVME+CONTROLLERSxDRIVES: $size" >&2; exit 2; }
    describe "$@" >"$work/host.json"
    devices=$(($1 + $2 + $3 + $4 * ($5 + 1 + $5 / 4)))
    enable='EnableResources=["All"]'
    nvme=
    if [ "$3" -eq 0 ]; then
        enable='EnableResources=["FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices"]'
        nvme=nonvme
    fi
    echo "$size $devices $nvme" >>"$work/hosts"
    run=1
    while [ "$run" -le "$runs" ]; do
        host_start "$work/host.json" --set LoggingLevel=Warning --set EnableDebugLog=false --set "$enable"
        export KYV_TIME_SCALE="$scale"
        started=$(now)
        daemon_start_counted
        within 300 rmc_pushed || { echo "no inventory push on host $size" >&2; exit 1; }
        at=$(rmc_written)
        cpu=$(for task in /proc/"$daemon_pid"/task/*; do
            [ "$(cat "$task/comm" 2>/dev/null)" = storelib-events ] || cut -d' ' -f1 "$task/schedstat" 2>/dev/null
        done | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
        peak=$(awk '/^VmHWM:/ { printf "%.2f", $2 / 1024 }' "/proc/$daemon_pid/status")
        calls=$(lines "$root/sim/calls.log")
        library=$(lines "$root/sim/storelib/calls.log")
        rebuilds=$(grep -c '^type 0 cmd 3 ' "$root/sim/storelib/calls.log" 2>/dev/null || true)
        procs=$(awk -v d="$daemon_pid" '$1 != d' "$cpulog" 2>/dev/null | wc -l)
        tools=$(awk -v d="$daemon_pid" '$1 != d { s += $3 } END { printf "%.1f", s / 1000 }' "$cpulog" 2>/dev/null)
        bytes=$(grep -o '"command":"WriteInventory","length":[0-9]*' "$KYV_RMC_LOG" | head -1 | sed 's/.*://')
        echo "$size $cpu $tools $calls $procs $rebuilds $library $peak $bytes $started $at" >>"$work/figures"
        host_stop
        run=$((run + 1))
    done
done

echo "kyvExecutive from its start to its first inventory push, $runs runs each, KYV_TIME_SCALE=$scale;"
echo "hosts PORTS+ADAPTERS+NVME+CONTROLLERSxDRIVES (Ethernet ports, Fibre Channel adapters, NVMe adapters,"
echo "MegaRAID controllers x drives, a RAID5 volume per four drives)."
if grep -q nonvme "$work/hosts"; then
    echo "Hosts without NVMe adapters run with \"NVMeControllers\" left out of \"EnableResources\";"
    echo "every other manager is enabled and can become ready on every host."
else
    echo "Every host has NVMe adapters, and every manager is enabled and can become ready."
fi
echo "A storage rebuild is counted by the controller list that begins it (type 0 cmd 3)."
echo
awk -v runs="$runs" -v scale="$scale" '
    NR == FNR { devices[$1] = $2; order[++n] = $1; next }
    {
        k = ++count[$1]
        cpu[$1, k] = $2; tools[$1, k] = $3; calls[$1, k] = $4; procs[$1, k] = $5; rebuilds[$1, k] = $6
        library[$1, k] = $7; per[$1, k] = $6 > 0 ? $7 / $6 : 0; peak[$1, k] = $8; doc[$1, k] = $9 / 1000
        first[$1, k] = ($11 - $10) / scale
    }
    function sorted(values, host, a,   i, j, k, t) {
        k = count[host]
        for (i = 1; i <= k; i++) a[i] = values[host, i]
        for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return k
    }
    function median(values, host,   a, k) { k = sorted(values, host, a); return a[int((k + 1) / 2)] }
    function stat(values, host, digits,   a, k, f) {
        k = sorted(values, host, a)
        f = "%." digits "f"
        if (k == 1 || sprintf(f, a[1]) == sprintf(f, a[k])) return sprintf(f, a[1])
        return sprintf(f " (" f "-" f ")", a[int((k + 1) / 2)], a[1], a[k])
    }
    # What each device beyond those of the smallest host added.
    function added(values, host, scaleBy) {
        if (devices[host] <= devices[base]) return "-"
        return sprintf("%.0f", (median(values, host) - median(values, base)) * scaleBy / (devices[host] - devices[base]))
    }
    END {
        base = order[1]
        for (i = 2; i <= n; i++) if (devices[order[i]] < devices[base]) base = order[i]
        printf "| host | devices | daemon CPU to the first push, ms | us per device added | tools'"'"' CPU, ms | tool runs; processes | storage rebuilds; library commands | library commands per rebuild | peak resident, MB | kB per device added | document, kB | first push, simulated s |\n"
        printf "|---|---|---|---|---|---|---|---|---|---|---|---|\n"
        for (i = 1; i <= n; i++) {
            h = order[i]
            printf "| %s | %d | %s | %s | %s | %s; %s | %s; %s | %s | %s | %s | %s | %s |\n", h, devices[h], stat(cpu, h, 0), added(cpu, h, 1000),
                stat(tools, h, 0), stat(calls, h, 0), stat(procs, h, 0), stat(rebuilds, h, 0), stat(library, h, 0), stat(per, h, 0),
                stat(peak, h, 1), added(peak, h, 1024), stat(doc, h, 1), stat(first, h, 0)
        }
    }' "$work/hosts" "$work/figures"
