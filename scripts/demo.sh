#!/usr/bin/env bash
# The service across processes: scripts/demo.sh BUILD_DIR
# Starts panelsquire-service on private temporary directories, records a few seconds on the
# dump-file output, records on the rolling-log output and saves that session, restores and
# stops it from another process, summarises both recordings and stops the service. Builds
# nothing: BUILD_DIR must hold a finished build.
set -euo pipefail

build=${1:?usage: scripts/demo.sh BUILD_DIR}
service_bin="$build/bin/panelsquire-service"
client_bin="$build/bin/panelsquire"
for program in "$service_bin" "$client_bin"; do
    if [ ! -x "$program" ]; then
        echo "demo: $program is missing; build first (scripts/build.sh $build)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-demo-XXXXXX")
sockets="$work/sockets"
recordings="$work/recordings"
config="$work/config"
log="$work/service.log"
mkdir -m 0700 "$recordings" "$config"

service_pid=""
stop_service() {
    if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid"
        wait "$service_pid" || true
    fi
    service_pid=""
}
trap stop_service EXIT

client() {
    "$client_bin" --socket-dir "$sockets" "$@"
}

echo "== starting panelsquire-service (log: $log)"
"$service_bin" --socket-dir "$sockets" --recordings "$recordings" --config-dir "$config" \
    --log-level 1 2>"$log" &
service_pid=$!
for _ in $(seq 100); do
    if client packet-size >/dev/null 2>&1; then break; fi
    if ! kill -0 "$service_pid" 2>/dev/null; then
        echo "demo: the service did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 0.1
done
client packet-size

echo
echo "== recording 3 seconds on output 0 (dump file)"
client record --output 0 --file demo-dump.rec --seconds 3

echo
echo "== recording on output 2 (rolling log), saving the session"
saved=$(client record --output 2 --file demo-rolling.rec --rolling-size 1048576 --save)
echo "$saved"
session=$(echo "$saved" | awk -F': ' '$1 == "sessionId" { print $2 }')
if [ -z "$session" ]; then
    echo "demo: no session id in the client's answer" >&2
    exit 1
fi
echo "(the recording goes on in the service without its client)"
sleep 2

echo
echo "== restoring session $session from another process and stopping it"
client restore "$session" --stop

echo
echo "== summary"
echo "-- dump file: $recordings/demo-dump.rec"
client inspect "$recordings/demo-dump.rec"
echo "-- rolling log: $recordings/demo-rolling.rec.*"
client inspect "$recordings"/demo-rolling.rec.*

echo
echo "== stopping the service"
stop_service
grep -h "panelsquire-service:" "$log" | tail -n 1
echo
echo "Recordings and the service log are in $work"
