#!/usr/bin/env bash
# scripts/env.sh as a newcomer meets it: the README's session that sources it runs as pasted,
# from a directory of its own; sourcing it again keeps the service it started; and a build
# without the programs is refused with the way on.
# tests/scripts/env_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root=${1:?usage: env_test.sh SOURCE_DIR BUILD_DIR}
build=${2:?usage: env_test.sh SOURCE_DIR BUILD_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-envtest-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The README's shell block that starts by sourcing scripts/env.sh, as it stands.
session=$(awk '/^```sh$/ { block = ""; inside = 1; next }
               /^```$/ && inside { if (block ~ /^source scripts\/env\.sh/) { printf "%s", block; exit }
                                    inside = 0; next }
               inside { block = block $0 "\n" }' "$root/README.md")
[ -n "$session" ] || fail "README.md has no shell block that starts with source scripts/env.sh"

# Pasted into a shell in a directory of its own beside this tree's scripts; every command
# must succeed. The service it starts is stopped at the end, as the block's output says how.
mkdir "$work/paste" "$work/tmp"
ln -s "$root/scripts" "$work/paste/scripts"
(cd "$work/paste" && env -u PANELSQUIRE_SOCKET_DIR BUILD_DIR="$build" TMPDIR="$work/tmp" \
    bash -c 'set -e
             trap '\''[ -z "${PANELSQUIRE_SERVICE_PID:-}" ] || kill "$PANELSQUIRE_SERVICE_PID"'\'' EXIT
             '"$session"'
             first=$PANELSQUIRE_SERVICE_PID sockets=$SOCKETS
             source scripts/env.sh >/dev/null
             [ "$PANELSQUIRE_SERVICE_PID" = "$first" ] && [ "$SOCKETS" = "$sockets" ] ||
                 { echo "sourced again, it did not keep its service" >&2; exit 1; }' \
    >"$work/session.out" 2>&1) || { cat "$work/session.out" >&2; fail "the README session"; }

mkdir "$work/empty-build"
out=$(BUILD_DIR="$work/empty-build" bash -c 'source "$0"; echo "status $?"; [[ $- != *[eu]* ]] &&
          echo "options kept"' "$root/scripts/env.sh" 2>&1)
grep -q "no panelsquire and panelsquire-service in $work/empty-build/bin" <<<"$out" &&
    grep -q "bash scripts/run.sh" <<<"$out" && grep -qx "status 1" <<<"$out" &&
    grep -qx "options kept" <<<"$out" || fail "an empty build: $out"
echo ok
