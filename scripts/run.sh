#!/usr/bin/env bash
# The main job: sets up what is missing, builds what it runs, and runs a session against the
# service across processes (scripts/demo.sh). It builds the service, its impl library and the
# client, and installs only what those need: no tests, benchmarks or browser packages
# (scripts/test.sh sets up and builds those).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" --main
# A new build directory leaves the tests and benchmarks out, so that configuring needs none of
# their packages; one configured before (by scripts/build.sh) keeps its settings.
options=(-DPANELSQUIRE_TESTS=OFF -DPANELSQUIRE_BENCHMARKS=OFF)
if [ -f "$build/CMakeCache.txt" ]; then
    options=()
    for option in PANELSQUIRE_TESTS PANELSQUIRE_BENCHMARKS; do
        value=$(sed -n "s/^$option:BOOL=//p" "$build/CMakeCache.txt")
        if [ -n "$value" ]; then options+=("-D$option=$value"); fi
    done
fi
BUILD_TARGETS="panelsquire-service panelsquire" "$root/scripts/build.sh" "$build" "${options[@]}"
exec "$root/scripts/demo.sh" "$build"
