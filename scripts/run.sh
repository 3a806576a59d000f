#!/usr/bin/env bash
# The main job: sets up what is missing, builds, and runs a session against the service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$build"
if [ -x "$root/scripts/demo.sh" ]; then
    exec "$root/scripts/demo.sh" "$build"
fi
exec "$build/bin/panelsquire-passthrough-demo"
