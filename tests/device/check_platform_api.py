#!/usr/bin/env python3
"""Keeps the host stand-ins of the platform's headers (platform/include) honest: every
declaration in them is one the real headers have, with the same parameters, and is there
from the same release.

    check_platform_api.py ROOT [--print]

hidl_api.txt lists what the real headers declare (written from the platform's documentation)
of what the stand-ins declare: the headers, from which API level each is there, and every
declaration, as clang's AST names it. The headers it marks host-only are the host's own and
no device source includes them (device_includes checks that). A declaration the stand-in
adds that is not on the list fails, and so does one that is visible before the release that
brought it; a listed one the stand-in lacks is only reported, since a stand-in may offer
less. --print writes what the stand-ins declare, in the list's form.
"""

import glob
import json
import os
import subprocess
import sys

CLANG = "clang++-14"
NAMED_KINDS = {
    "CXXRecordDecl": "record", "ClassTemplateSpecializationDecl": "record",
    "FunctionDecl": "function", "CXXMethodDecl": "function", "CXXConstructorDecl": "function",
    "CXXConversionDecl": "function", "CXXDestructorDecl": "function", "VarDecl": "var",
    "FieldDecl": "field", "EnumDecl": "enum", "EnumConstantDecl": "enumerator",
    "TypeAliasDecl": "alias", "TypedefDecl": "alias",
}
DESCEND = {"TranslationUnitDecl", "NamespaceDecl", "CXXRecordDecl", "ClassTemplateDecl", "FunctionTemplateDecl",
           "ClassTemplateSpecializationDecl", "EnumDecl", "LinkageSpecDecl"}
MEMBER_PARENTS = {"CXXRecordDecl", "ClassTemplateSpecializationDecl"}


def read_list(path):
    headers, host_only, declarations = {}, set(), {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            words = text.split()
            if words[0] == "header":
                headers[words[1]] = int(words[2])
            elif words[0] == "host-only":
                host_only.add(words[1])
            else:
                entry, _, release = text.partition(" since ")
                declarations[entry.strip()] = int(release) if release else 0
    return headers, host_only, declarations


class Walker:
    """Walks clang's JSON AST in order; a location names its file only when it changes."""

    def __init__(self, include_dir):
        self.include_dir = include_dir
        self.file = None
        self.found = set()

    def track(self, location):
        if not isinstance(location, dict):
            return
        for key in ("spellingLoc", "expansionLoc"):
            self.track(location.get(key))
        if "file" in location:
            self.file = location["file"]

    def walk(self, node, scope, access, parent_kind):
        kind = node.get("kind")
        self.track(node.get("loc"))
        ours = self.file is not None and os.path.realpath(self.file).startswith(
            self.include_dir + os.sep)
        rng = node.get("range", {})
        self.track(rng.get("begin"))
        self.track(rng.get("end"))
        name = node.get("name", "")
        if kind == "AccessSpecDecl":
            return node.get("access")
        if node.get("isImplicit") or kind == "FriendDecl":
            self.walk_inner(node, scope, access, parent_kind)
            return None
        if kind == "ClassTemplateSpecializationDecl" and not node.get("explicit", True):
            return None
        shown = name
        if kind == "ClassTemplateSpecializationDecl":
            arguments = [a.get("type", {}).get("qualType", "?")
                         for a in node.get("inner", []) if a.get("kind") == "TemplateArgument"]
            shown = f"{name}<{', '.join(arguments)}>"
        qualified = "::".join(scope + [shown]) if shown else "::".join(scope)
        public = access != "private"
        if ours and public and kind in NAMED_KINDS and name:
            complete = kind not in MEMBER_PARENTS or node.get("completeDefinition")
            if complete:
                entry = f"{NAMED_KINDS[kind]} {qualified}"
                if NAMED_KINDS[kind] in ("function", "var", "field", "alias"):
                    entry += " | " + node.get("type", {}).get("qualType", "?")
                self.found.add(entry)
        if kind in DESCEND and public:
            inner_scope = scope if kind in ("ClassTemplateDecl", "FunctionTemplateDecl",
                                            "LinkageSpecDecl") or not shown else scope + [shown]
            if kind == "EnumDecl" and not node.get("scopedEnumTag"):
                inner_scope = scope + [shown]
            default = "private" if node.get("tagUsed") == "class" else "public"
            self.walk_inner(node, inner_scope,
                            default if kind in MEMBER_PARENTS else access, kind)
        else:
            self.walk_inner(node, scope, "skip", parent_kind)
        return None

    def walk_inner(self, node, scope, access, parent_kind):
        for child in node.get("inner", []):
            if access == "skip":
                # Keep the file tracking in order without collecting anything.
                self.skip(child)
                continue
            changed = self.walk(child, scope, access, node.get("kind"))
            if changed:
                access = changed

    def skip(self, node):
        self.track(node.get("loc"))
        rng = node.get("range", {})
        self.track(rng.get("begin"))
        self.track(rng.get("end"))
        for child in node.get("inner", []):
            self.skip(child)


def declared(root, headers, api):
    include_dir = os.path.realpath(os.path.join(root, "platform", "include"))
    source = "".join(f"#include <{h}>\n" for h in headers)
    flags = [CLANG, "-x", "c++", "-std=c++17", "-fsyntax-only", "-Xclang", "-ast-dump=json",
             "-I", include_dir, "-isystem", "/usr/include/android", "-"]
    if api:
        flags.insert(1, f"-D__ANDROID_API__={api}")
    dumped = subprocess.run(flags, input=source, capture_output=True, text=True)
    if dumped.returncode != 0:
        raise SystemExit("FAIL the stand-in headers do not compile:\n" + dumped.stderr[:4000])
    walker = Walker(include_dir)
    walker.walk(json.loads(dumped.stdout), [], "public", None)
    return walker.found


def main():
    root = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    headers, host_only, listed = read_list(os.path.join(here, "hidl_api.txt"))
    base = os.path.join(root, "platform", "include")
    present = sorted(os.path.relpath(p, base)
                     for p in glob.glob(os.path.join(base, "**", "*.h"), recursive=True))
    failures = 0
    for header in present:
        if header in host_only:
            print(f"ok   {header} is host-only")
        elif header in headers:
            print(f"ok   {header} is a platform header (from API {headers[header]})")
        else:
            failures += 1
            print(f"FAIL {header} is on no list of the platform's headers")
    device = [h for h in present if h not in host_only]

    everything = declared(root, device, None)
    if "--print" in sys.argv:
        print("\n".join(sorted(everything)))
        return 0
    for entry in sorted(everything):
        if entry in listed:
            continue
        failures += 1
        print(f"FAIL {entry}: the platform's headers declare no such thing")
    for entry in sorted(set(listed) - everything):
        print(f"note {entry}: not in the stand-in")
    # As an older release has them: no header or declaration from a later one.
    for api in sorted({r for r in list(headers.values()) + list(listed.values()) if r}):
        older = api - 1
        visible = declared(root, [h for h in device if headers.get(h, 0) <= older], older)
        for entry in sorted(visible):
            if listed.get(entry, 0) > older:
                failures += 1
                print(f"FAIL {entry} is visible at API {older}; it came with API {listed[entry]}")
        print(f"ok   {len(visible)} declarations at API {older}")
    print(f"ok   {len(everything & set(listed))} declarations are the platform's")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
