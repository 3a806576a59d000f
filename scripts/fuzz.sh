#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, ASan+UBSan) in their own build directory and runs
# each for a bounded time: scripts/fuzz.sh [SECONDS_EACH] (default 60). FUZZ_BUILD_DIR names
# another directory of the same configuration: CI's ASan build, which holds the harnesses.
# A harness is fuzz/corpus/<name> with its seed inputs plus the target <name> in
# fuzz/CMakeLists.txt. New inputs go to a scratch corpus, never into the repo; a finding
# leaves its input in build-fuzz/findings and fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)

CC=clang-14 CXX=clang++-14 BUILD_TARGETS=panelsquire_fuzzers \
    bash "$root/scripts/build.sh" "$build" -DPANELSQUIRE_FUZZ=ON -DPANELSQUIRE_BENCHMARKS=OFF

findings="$build/findings"
scratch="$build/scratch-corpus"
rm -rf "$scratch"
mkdir -p "$findings" "$scratch"

run_one() {
    local name=$1
    mkdir -p "$scratch/$name"
    # Leak checks stay on; a slow input (10 s) or one that takes 2 GiB is a finding too.
    ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions="$root/fuzz/ubsan.supp" \
        "$build/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" \
        "$scratch/$name" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1
}

names=()
for dir in "$root"/fuzz/corpus/*/; do
    names+=("$(basename "$dir")")
done

# As many harnesses at once as there are cores; each is single-threaded.
declare -A pids
failed=0
for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$name" &
    pids[$name]=$!
done
for name in "${names[@]}"; do
    if wait "${pids[$name]}"; then
        echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
            "$build/$name.log" | grep -o '[0-9]*$') runs, no finding"
    else
        echo "fuzz: $name FAILED; its log:" >&2
        tail -n 60 "$build/$name.log" >&2
        failed=1
    fi
done
exit "$failed"
