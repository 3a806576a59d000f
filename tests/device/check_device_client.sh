#!/usr/bin/env bash
# The device build of the client: no socket directory to name, the view subcommand left out
# and its help saying so, and a lookup that goes to the hardware service manager.
#   check_device_client.sh CLIENT
set -uo pipefail
client=$1
failed=0
check() {
    if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failed=1; fi
}

help=$("$client" --help)
check "its help says the viewer is left out" 'grep -q "no view subcommand" <<<"$help"'
check "it has no --socket-dir" '! grep -q -- "--socket-dir" <<<"$help"'
check "it lists no view subcommand" '! grep -qE "^  view " <<<"$help"'
check "view is a wrong command line there" 'timeout 10 "$client" view >/dev/null 2>&1; [ $? -eq 2 ]'

# Here no hardware service manager answers: the lookup fails as "no service" (exit 3).
output=$("$client" --json packet-size 2>&1)
status=$?
check "a lookup that finds nothing exits 3 ($status)" '[ "$status" -eq 3 ]'
check "and names where it looked: $output" 'grep -q "hardware service manager" <<<"$output"'
exit "$failed"
