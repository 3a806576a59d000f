#!/usr/bin/env bash
# Runs the conformance test on the host against the real service process:
#   run_on_host.sh SERVICE_BINARY TEST_BINARY [GTEST_ARGS...]
# The service serves on private temporary directories; the test finds its instance through the
# registry's instance list, which must name "PanelSquireService".
set -euo pipefail
service_binary=$1
test_binary=$2
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-vts.XXXXXX")
service_pid=
cleanup() {
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill -KILL "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 0700 "$work/recordings" "$work/config"
export PANELSQUIRE_SOCKET_DIR="$work/sockets"
"$service_binary" --socket-dir "$PANELSQUIRE_SOCKET_DIR" --recordings "$work/recordings" \
    --config-dir "$work/config" --log-level "${PANELSQUIRE_VTS_LOG_LEVEL:-3}" 2>"$work/service.log" &
service_pid=$!

socket="$PANELSQUIRE_SOCKET_DIR/vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire-PanelSquireService"
for _ in $(seq 1 200); do
    [ -S "$socket" ] && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
done
if [ ! -S "$socket" ]; then
    echo "run_on_host: the service did not start" >&2
    cat "$work/service.log" >&2
    exit 1
fi

# Without the instance the suite would run no test at all and pass.
if ! "$test_binary" --gtest_list_tests | grep -q "PanelSquireService"; then
    echo "run_on_host: the instance list does not name PanelSquireService" >&2
    exit 1
fi

status=0
"$test_binary" "$@" || status=$?

kill -TERM "$service_pid"
service_status=0
wait "$service_pid" || service_status=$?
service_pid=
if [ "$service_status" -ne 0 ]; then
    echo "run_on_host: the service exited with $service_status" >&2
    cat "$work/service.log" >&2
    status=1
fi
exit "$status"
