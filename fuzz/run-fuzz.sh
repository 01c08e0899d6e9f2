#!/bin/sh
# Builds the fuzz harnesses with clang (libFuzzer, ASan, UBSan) and replays
# each over its seed corpus. Given a number of seconds, it then also fuzzes
# each harness that long; new inputs go to a scratch directory, so the
# checked-in corpus only changes by hand.
# Usage: fuzz/run-fuzz.sh [seconds] [harness ...]   (default: 0, every harness)
set -e
cd "$(dirname "$0")/.."
seconds=${1:-0}
[ $# -gt 0 ] && shift
tools/install-deps.sh clang libclang-rt-14-dev
build=${KYV_FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 4)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKYV_BUILD_FUZZ=ON -DKYV_BUILD_TESTS=OFF -DKYV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target kyv_fuzz

harnesses="$*"
if [ -z "$harnesses" ]; then
    for source in fuzz/*.cpp; do
        harnesses="$harnesses $(basename "$source" .cpp)"
    done
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kyvfuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for name in $harnesses; do
    program="$build/fuzz/$name"
    corpus="fuzz/corpus/$name"
    mkdir -p "$scratch/$name/root" "$scratch/$name/new"
    if [ -d "$corpus" ]; then
        echo "== $name: replaying $(ls "$corpus" | wc -l) inputs of $corpus"
        KYV_ROOT="$scratch/$name/root" "$program" -runs=0 -artifact_prefix="$build/fuzz/$name-" "$corpus" \
            2>"$scratch/$name/replay.log" ||
            { cat "$scratch/$name/replay.log" >&2; exit 1; }
    else
        echo "== $name: no corpus in $corpus" >&2
    fi
    if [ "$seconds" -gt 0 ]; then
        dict=""
        [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
        echo "== $name: fuzzing for $seconds s"
        # shellcheck disable=SC2086
        KYV_ROOT="$scratch/$name/root" "$program" -max_total_time="$seconds" $dict \
            -artifact_prefix="$build/fuzz/$name-" "$scratch/$name/new" $( [ -d "$corpus" ] && echo "$corpus" )
    fi
done
