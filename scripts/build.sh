#!/usr/bin/env bash
# Configures and builds the project, its tests and benchmarks included:
# scripts/build.sh [BUILD_DIR] [CMAKE_ARGS...] (later -D arguments override these)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
jobs=$(nproc)
# A directory the main job configured leaves the tests out; here they are always built.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANELSQUIRE_TESTS=ON \
    -DPANELSQUIRE_BENCHMARKS=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
