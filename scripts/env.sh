# A shell ready for the client: source scripts/env.sh (from bash, in any directory).
#
# Puts the build's bin/ on PATH (BUILD_DIR, else build/ in this tree) and makes sure a service
# answers in PANELSQUIRE_SOCKET_DIR: the one already answering there, else a new one on private
# temporary directories, which runs until it is stopped (kill $PANELSQUIRE_SERVICE_PID) or this
# shell's terminal goes. Sets SOCKETS and RECORDINGS to the service's socket and recordings
# directories, and prints them. Builds nothing: bash scripts/run.sh (or scripts/build.sh) first.
# Sourced, so it leaves the shell's options alone and answers a failure with its status.

_panelsquire_env() {
    local root build work log hex
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd) || return 1
    build=${BUILD_DIR:-$root/build}
    if [ ! -x "$build/bin/panelsquire" ] || [ ! -x "$build/bin/panelsquire-service" ]; then
        echo "env.sh: no panelsquire and panelsquire-service in $build/bin;" \
            "build them first: bash scripts/run.sh" >&2
        return 1
    fi
    case ":$PATH:" in
        *":$build/bin:"*) ;;
        *) export PATH="$build/bin:$PATH" ;;
    esac

    if [ -n "${PANELSQUIRE_SOCKET_DIR:-}" ] && panelsquire packet-size >/dev/null 2>&1; then
        echo "env.sh: using the service that answers in $PANELSQUIRE_SOCKET_DIR"
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-env-XXXXXX") || return 1
        mkdir -m 0700 "$work/recordings" "$work/config" || return 1
        log=$work/service.log
        panelsquire-service --socket-dir "$work/sockets" --recordings "$work/recordings" \
            --config-dir "$work/config" --log-level 1 </dev/null >"$log" 2>&1 &
        PANELSQUIRE_SERVICE_PID=$!
        export PANELSQUIRE_SOCKET_DIR=$work/sockets
        local _
        for _ in $(seq 100); do
            if panelsquire packet-size >/dev/null 2>&1; then break; fi
            if ! kill -0 "$PANELSQUIRE_SERVICE_PID" 2>/dev/null; then
                echo "env.sh: the service did not start:" >&2
                cat "$log" >&2
                unset PANELSQUIRE_SOCKET_DIR PANELSQUIRE_SERVICE_PID
                return 1
            fi
            sleep 0.1
        done
        if ! panelsquire packet-size >/dev/null; then
            echo "env.sh: the service (pid $PANELSQUIRE_SERVICE_PID) does not answer; its log: $log" >&2
            return 1
        fi
        echo "env.sh: started panelsquire-service (pid $PANELSQUIRE_SERVICE_PID, log $log);" \
            "stop it with: kill \$PANELSQUIRE_SERVICE_PID"
    fi
    SOCKETS=$PANELSQUIRE_SOCKET_DIR
    # The service names its recordings directory, as hexadecimal bytes of the path.
    hex=$(panelsquire config ex configuration:host:recordings | sed -n 's/^data: //p')
    if [ -z "$hex" ]; then
        echo "env.sh: the service in $SOCKETS does not name its recordings directory" >&2
        return 1
    fi
    RECORDINGS=$(printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")")
    echo "env.sh: SOCKETS=$SOCKETS"
    echo "env.sh: RECORDINGS=$RECORDINGS"
}

if _panelsquire_env; then
    unset -f _panelsquire_env
    return 0 2>/dev/null || exit 0
fi
unset -f _panelsquire_env
return 1 2>/dev/null || exit 1
