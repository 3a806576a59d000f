#!/usr/bin/env bash
# The conflict-marker check on a repository of its own: a real merge's leftovers are found
# with their lines, a file that sets a larger conflict-marker-size is read at that size, and
# untracked files are not read. tests/scripts/conflict_markers_test.sh PYTHON CHECKER
set -euo pipefail
python=${1:?usage: conflict_markers_test.sh PYTHON CHECKER}
checker=${2:?usage: conflict_markers_test.sh PYTHON CHECKER}
repo=$(mktemp -d "${TMPDIR:-/tmp}/panelsquire-markers-XXXXXX")
trap 'rm -rf "$repo"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

git() { command git -C "$repo" -c user.name=t -c user.email=t@t -c init.defaultBranch=one "$@"; }
git init -q
printf 'a\nb\n' > "$repo/table.md"
# Shows markers of the default size on purpose; git writes its own at 12 here.
printf '%s\n' '<<<<<<< ours' 'x' '>>>>>>> theirs' > "$repo/sample.txt"
echo 'sample.txt conflict-marker-size=12' > "$repo/.gitattributes"
git add . && git commit -qm one
git checkout -qb two && printf 'a\ntwo\n' > "$repo/table.md" && git commit -qam two
git checkout -q one && printf 'a\none\n' > "$repo/table.md" && git commit -qam one
git merge -q two >/dev/null 2>&1 && fail "the merge should conflict"
git add table.md && git commit -qm "a merge left unfinished"
printf '%s\n' '<<<<<<< HEAD' > "$repo/untracked.txt"

out=$("$python" "$checker" "$repo" 2>&1) && fail "markers passed: $out"
grep -qx 'table.md:2: a merge.s conflict marker' <<<"$out" || fail "no start marker: $out"
grep -qx 'table.md:6: a merge.s conflict marker' <<<"$out" || fail "no end marker: $out"
grep -q 'sample.txt\|untracked.txt' <<<"$out" && fail "flagged what it should not: $out"
[ "$(grep -c 'conflict marker$' <<<"$out")" -eq 2 ] || fail "not two markers: $out"

printf 'a\nmerged\n' > "$repo/table.md" && git commit -qam mended
out=$("$python" "$checker" "$repo" 2>&1) || fail "a mended tree failed: $out"
echo "ok"
