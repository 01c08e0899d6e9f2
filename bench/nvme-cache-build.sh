#!/bin/sh
# What an NVMe cache build costs on the large host: writes the root of
# sim/hosts/large.json and runs kyvNvmeCacheBuildBench inside it, with the
# tool stand-ins first on PATH and the location libraries on the loader's
# path. Reports the time of one build and its tool runs.
#   bench/nvme-cache-build.sh [BUILD_DIR] [benchmark options...]
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 4)
cmake --build "$build" -j "$jobs" --target kyvNvmeCacheBuildBench kyvsim-tool kyvsim-host kyvsim-rmc kyvsim-physloc >/dev/null
. sim/hosts/run-host.sh

host_start sim/hosts/large.json --set LoggingLevel=Error --set EnableDebugLog=false
KYV_ROOT="$root" PATH="$bin:$PATH" LD_LIBRARY_PATH="$PWD/$build/sim/physloc${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    "$PWD/$build/bench/kyvNvmeCacheBuildBench" "$@"
