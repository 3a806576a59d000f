#!/usr/bin/env python3
"""Fails, naming file and line, if a tracked file still holds a merge's conflict markers.

scripts/check_conflict_markers.py [REPO]

A marker is a line that starts with exactly as many '<', '>' or '|' as git writes for that
file (7, or the file's conflict-marker-size attribute), followed by a space or the line's end.
A file whose content shows such lines on purpose sets a larger conflict-marker-size in
.gitattributes, as git itself then writes and expects. Binary files are not read.
"""

import re
import subprocess
import sys

DEFAULT_SIZE = 7


def tracked_files(repo):
    listed = subprocess.run(["git", "-C", repo, "ls-files", "-z"], check=True,
                            capture_output=True).stdout
    return [name for name in listed.decode().split("\0") if name]


def marker_sizes(repo, files):
    # check-attr -z answers path NUL attribute NUL value NUL, for each path in order.
    answer = subprocess.run(["git", "-C", repo, "check-attr", "-z", "--stdin",
                             "conflict-marker-size"],
                            input="\0".join(files).encode() + b"\0", check=True,
                            capture_output=True).stdout.decode().split("\0")
    sizes = {}
    for i in range(0, len(answer) - 2, 3):
        path, value = answer[i], answer[i + 2]
        sizes[path] = int(value) if value.isdigit() else DEFAULT_SIZE
    return sizes


def markers_in(content, size):
    pattern = re.compile(rb"^([<>|])\1{%d}(?: |\r?$)" % (size - 1), re.MULTILINE)
    for match in pattern.finditer(content):
        yield content.count(b"\n", 0, match.start()) + 1


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else "."
    files = tracked_files(repo)
    sizes = marker_sizes(repo, files)
    found = 0
    for name in files:
        try:
            with open(f"{repo}/{name}", "rb") as f:
                content = f.read()
        except (FileNotFoundError, IsADirectoryError):
            continue  # deleted in the work tree, or a submodule
        if b"\0" in content:
            continue
        for line in markers_in(content, sizes.get(name, DEFAULT_SIZE)):
            print(f"{name}:{line}: a merge's conflict marker")
            found += 1
    if found:
        print(f"{found} conflict marker(s): finish the merge in those files", file=sys.stderr)
        return 1
    print(f"no conflict markers in {len(files)} tracked files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
