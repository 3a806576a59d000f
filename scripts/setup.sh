#!/usr/bin/env bash
# Installs, with apt-get, whatever this machine lacks: scripts/setup.sh [--main]
# With --main only what the main job (scripts/run.sh) builds and runs needs: the service, its
# impl library and the client. Without it also what the tests, the benchmarks, the device
# checks, the fuzzers and the viewer's browser tests need.
set -euo pipefail

main_only=false
case "${1:-}" in
    "") ;;
    --main) main_only=true ;;
    *) echo "usage: scripts/setup.sh [--main]" >&2; exit 2 ;;
esac

packages=(
    g++ cmake make pkg-config
    android-libutils-dev android-liblog-dev android-libcutils-dev android-libbase-dev
    hidl-gen rapidjson-dev zlib1g-dev libcli11-dev
    libpng-dev libcairo2-dev fonts-dejavu-core libcpp-httplib-dev
)
if ! $main_only; then
    packages+=(
        libgtest-dev libgmock-dev libbenchmark-dev
        tmux
        soong libxml2-utils golang-go golang-github-google-blueprint-dev python3
        clang-14 libclang-rt-14-dev
        libc++-14-dev libc++abi-14-dev libc6-dev-arm64-cross linux-libc-dev-arm64-cross m4
        chromium
        python3-dev pybind11-dev python3-numpy python3-pytest python3-dask python3-distributed
        checkpolicy setools
        ccache
    )
    # node and npm drive the viewer's browser tests; a machine whose node came with its own
    # npm keeps it.
    if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
        packages+=(nodejs npm)
    fi
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if $main_only; then exit 0; fi

# puppeteer-core for the viewer's browser tests, at the versions package-lock.json pins. It
# drives Debian's chromium and downloads no browser of its own.
viewer_tests=$(cd "$(dirname "$0")/.." && pwd)/tests/viewer
if [ ! -f "$viewer_tests/node_modules/.package-lock.json" ] ||
    [ "$viewer_tests/package-lock.json" -nt "$viewer_tests/node_modules/.package-lock.json" ]; then
    echo "setup: installing the viewer tests' npm packages"
    npm ci --prefix "$viewer_tests" --no-audit --no-fund --loglevel=error
fi
