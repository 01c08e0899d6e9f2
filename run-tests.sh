#!/bin/sh
# Builds kyv and runs every test.
# Usage: ./run-tests.sh [build-dir] [extra cmake arguments...]
set -e
cd "$(dirname "$0")"
tools/install-deps.sh
build=${1:-build}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
