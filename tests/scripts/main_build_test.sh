#!/usr/bin/env bash
# The main job's build (scripts/run.sh) configures with none of the tests' or benchmarks'
# packages and holds the programs it runs and no test or benchmark.
# tests/scripts/main_build_test.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: main_build_test.sh SOURCE_DIR}
build=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-mainbuild-XXXXXX")
trap 'rm -rf "$build"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The options run.sh gives a new build directory; the packages only the tests use are made
# unfindable, as on a machine set up with scripts/setup.sh --main.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPANELSQUIRE_TESTS=OFF -DPANELSQUIRE_BENCHMARKS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; fail "configuring without the tests' packages"; }

targets=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p')
for wanted in panelsquire-service panelsquire panelsquire_impl; do
    grep -qx "$wanted" <<<"$targets" || fail "no target $wanted"
done
unwanted=$(grep -E '_test$|^bench_|^glintpad_fake$|^e2e_' <<<"$targets" || true)
[ -z "$unwanted" ] || fail "test or benchmark targets in the main build: $unwanted"
[ ! -e "$build/CTestTestfile.cmake" ] || ! grep -q 'subdirs("tests")' "$build/CTestTestfile.cmake" ||
    fail "the tests are part of the main build"

# Benchmarks without the tests cannot be built: said at configure time, not by a link error.
if cmake -S "$root" -B "$build/bench-alone" -DPANELSQUIRE_TESTS=OFF >"$build/bench.log" 2>&1; then
    fail "benchmarks were configured without the tests"
fi
grep -q "PANELSQUIRE_BENCHMARKS needs PANELSQUIRE_TESTS" "$build/bench.log" ||
    { cat "$build/bench.log" >&2; fail "no reason for refusing benchmarks without tests"; }
echo ok
