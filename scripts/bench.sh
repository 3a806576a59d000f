#!/usr/bin/env bash
# Builds Release in its own directory, runs every benchmark (bench/bench_*, and the Python
# package's python/bench/bench_read.py) and prints one table of the ratios each measures
# against its baseline in the same run:
#   scripts/bench.sh [BUILD_DIR] [--out DIR]
# Each benchmark's JSON output stays in DIR (default BUILD_DIR/bench-results); the table is
# printed from those files by scripts/bench_table.py, which can print it again from them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2 ;;
        -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) build=$1; shift ;;
    esac
done
out=${out:-$build/bench-results}
# At most six jobs: the machine is shared.
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
mapfile -t targets < <(cd "$root/bench" && ls bench_*.cpp | sed 's/\.cpp$//')
cmake --build "$build" -j "$jobs" --target "${targets[@]}" panelsquire_python recording_fixture

mkdir -p "$out"
failed=()
for target in "${targets[@]}"; do
    echo "== $target" >&2
    if ! "$build/bin/$target" --benchmark_out="$out/$target.json" --benchmark_out_format=json \
            >"$out/$target.txt" 2>&1; then
        failed+=("$target")
        tail -n 20 "$out/$target.txt" >&2
    fi
done

# Reading a whole recording into NumPy against the C++ reader, with the system's interpreter
# (Debian's numpy).
echo "== bench_python_read" >&2
if ! PYTHONPATH="$build/python" /usr/bin/python3 "$root/python/bench/bench_read.py" \
        --fixture "$build/bin/recording_fixture" --out "$out/bench_python_read.json" \
        >"$out/bench_python_read.txt" 2>&1; then
    failed+=("bench_python_read")
    tail -n 20 "$out/bench_python_read.txt" >&2
fi

python3 "$root/scripts/bench_table.py" "$out"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
