#!/usr/bin/env bash
# interface/1.0/Android.bp is exactly what hidl-gen -Landroidbp writes for the package.
#   check_interface_blueprint.sh ROOT HIDL_GEN
set -euo pipefail
root=$1
hidl_gen=$2
out=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-androidbp.XXXXXX")
trap 'rm -rf "$out"' EXIT

# The roots as a device tree names them, relative to the top: the package's own folder,
# and the base interface's.
(cd "$root" && "$hidl_gen" -o "$out" -L androidbp \
    -r vendor.orv.hardware.glintpad.panelsquire:interface \
    -r android.hidl:platform/hidl \
    vendor.orv.hardware.glintpad.panelsquire@1.0)

if ! diff -u "$out/interface/1.0/Android.bp" "$root/interface/1.0/Android.bp"; then
    echo "FAIL interface/1.0/Android.bp differs from what hidl-gen writes (above)"
    exit 1
fi
echo "ok   interface/1.0/Android.bp is hidl-gen's"
