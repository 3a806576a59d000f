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
options=()
if [ ! -f "$build/CMakeCache.txt" ]; then
    options=(-DPANELSQUIRE_TESTS=OFF -DPANELSQUIRE_BENCHMARKS=OFF)
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target panelsquire-service panelsquire
exec "$root/scripts/demo.sh" "$build"
