#!/bin/sh
# Builds the fuzz harnesses with clang (libFuzzer, ASan, UBSan) and replays
# each over its seed corpus. Given a number of seconds, it then also fuzzes
# each harness that long; new inputs go to a scratch directory, so the
# checked-in corpus only changes by hand. Crashing inputs are kept as
# build-fuzz/fuzz/<harness>-crash-*.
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

# The sanitizer's options: a replay keeps allocation stacks, so a crash it
# shows has its whole stack; fuzzing keeps none, since those stored for every
# block of a deeply nested JSON document outgrow libFuzzer's memory limit.
replay_asan=${ASAN_OPTIONS:-}
fuzz_asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}malloc_context_size=0"

# Runs harness $1 under sanitizer options $2 with the remaining arguments, in
# a scratch root of its own (TMPDIR too, where harnesses make their roots).
run() {
    name=$1
    asan=$2
    shift 2
    mkdir -p "$scratch/$name/root"
    ASAN_OPTIONS="$asan" TMPDIR="$scratch/$name" KYV_ROOT="$scratch/$name/root" \
        "$build/fuzz/$name" -artifact_prefix="$build/fuzz/$name-" "$@"
}

for name in $harnesses; do
    corpus="fuzz/corpus/$name"
    if [ -d "$corpus" ]; then
        echo "== $name: replaying $(ls "$corpus" | wc -l) inputs of $corpus"
        run "$name" "$replay_asan" -runs=0 "$corpus" 2>"$scratch/$name.log" || { cat "$scratch/$name.log" >&2; exit 1; }
    else
        echo "== $name: no corpus in $corpus" >&2
        corpus=""
    fi
    if [ "$seconds" -gt 0 ]; then
        dict=""
        [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
        echo "== $name: fuzzing for $seconds s"
        mkdir -p "$scratch/$name/new"
        # shellcheck disable=SC2086
        run "$name" "$fuzz_asan" -max_total_time="$seconds" $dict "$scratch/$name/new" $corpus
    fi
done
