#!/bin/sh
# Builds kyv and runs every test.
# Usage: ./run-tests.sh                          the 64-bit build (build/), then
#                                                the target's 32-bit one (build-m32/)
#        ./run-tests.sh build-dir [cmake args]   one build; -DKYV_M32=ON makes it 32-bit
set -e
cd "$(dirname "$0")"
if [ $# -eq 0 ]; then
    ./run-tests.sh build
    exec ./run-tests.sh build-m32 -DKYV_M32=ON
fi
case " $* " in
*" -DKYV_M32=ON "* | *" -DKYV_M32:BOOL=ON "*) tools/install-deps-m32.sh ;;
*) tools/install-deps.sh ;;
esac
build=$1
shift
jobs=${KYV_JOBS:-$(nproc 2>/dev/null || echo 4)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
# No new compiler starts while the machine is already busier than
# its cores: several builds at once would otherwise run it out of memory.
cmake --build "$build" -j "$jobs" -- -l "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
