#!/usr/bin/env bash
# The client starts without what only the viewer and its pictures need: the web server with
# its TLS and compression libraries, and Cairo with its fonts and X. Those load in the
# viewer's program and in the drawing module, which are checked to load them, so that the
# names looked for are the ones that would show.
#   start_libraries_test.sh CLIENT VIEWER MAP_MODULE
set -euo pipefail
client=$1
viewer=$2
module=$3
heavy='libcpp-httplib|libssl|libcrypto|libbrotli|libcairo|libfontconfig|libfreetype|libX11'
fail() { echo "FAIL: $*" >&2; exit 1; }

loaded=$(ldd "$client")
if grep -E "$heavy" <<<"$loaded"; then
    fail "$client loads the libraries above at its start"
fi
grep -q libcpp-httplib <<<"$(ldd "$viewer")" || fail "$viewer does not load the web server"
grep -q libcairo <<<"$(ldd "$module")" || fail "$module does not load Cairo"
echo "the client loads $(grep -c '=>' <<<"$loaded") libraries, none of the viewer's"
