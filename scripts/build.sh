#!/usr/bin/env bash
# Configures and builds the project, its tests and benchmarks included:
# scripts/build.sh [BUILD_DIR] [CMAKE_ARGS...] (later -D arguments override these)
# BUILD_TARGETS="a b" builds only those targets (and what they need) instead of everything.
# Compiles go through ccache where it is installed, keyed by paths relative to the checkout, so
# another clone or build directory of the same sources reuses them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# A directory the main job configured leaves the tests out; here they are built unless the
# arguments say otherwise.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANELSQUIRE_TESTS=ON \
    -DPANELSQUIRE_BENCHMARKS=ON "${launcher[@]}" "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build" -j "$jobs" "${targets[@]}"
