#!/usr/bin/env bash
# Every XML file of the tree (the VINTF fragment among them) is well-formed.
#   check_xml.sh ROOT
set -uo pipefail
root=$1
. "$(dirname "$0")/device_files.sh"

failed=0
count=0
while read -r file; do
    count=$((count + 1))
    if xmllint --noout "$root/$file"; then
        echo "ok   $file"
    else
        echo "FAIL $file is not well-formed"
        failed=1
    fi
done < <(device_files "$root" '*.xml')

if [ "$count" -eq 0 ]; then
    echo "FAIL no XML file found below $root"
    failed=1
fi
exit "$failed"
