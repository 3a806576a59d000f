#!/usr/bin/env bash
# Every Android.bp of the tree parses with bpfix, and every hand-written one is formatted as
# bpfmt writes it. bpfix exits 0 even on a parse error, so its stderr is what tells.
#   check_blueprints.sh ROOT
set -uo pipefail
root=$1
. "$(dirname "$0")/device_files.sh"

# Written by hidl-gen, compared byte for byte elsewhere: its formatting is hidl-gen's.
generated="interface/1.0/Android.bp"

failed=0
count=0
while read -r file; do
    count=$((count + 1))
    errors=$(bpfix "$root/$file" 2>&1 >/dev/null)
    if [ -n "$errors" ]; then
        echo "FAIL $file does not parse:"
        echo "$errors"
        failed=1
        continue
    fi
    if [ "$file" != "$generated" ]; then
        diff=$(cd "$root" && bpfix -d "$file" 2>&1)
        if [ -n "$diff" ]; then
            echo "FAIL $file is not formatted as bpfmt writes it:"
            echo "$diff"
            failed=1
            continue
        fi
    fi
    echo "ok   $file"
done < <(device_files "$root" Android.bp)

if [ "$count" -eq 0 ]; then
    echo "FAIL no Android.bp found below $root"
    failed=1
fi
exit "$failed"
