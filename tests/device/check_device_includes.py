#!/usr/bin/env python3
"""Lists every #include of the impl library's sources (service/, recording/, config/) and of
the framework headers they use, each against what a device has, and fails on any other.
Then the same for the client's device build (host/cli/ as host/Android.bp builds it) and for
the conformance test (vts/functional/).

    check_device_includes.py ROOT BPDUMP

A device has the HIDL public headers, libutils, liblog, the C and C++ libraries, the headers
generated from the interface and framework/. Host stand-ins that exist only here (the host
transport's settings, the transport's and the emulator's own headers) are not among them.
Besides its own headers, the client may use the recording format, libpng and the
header-only libraries its Android.bp names; the test, the recording format and GoogleTest.
"""

import glob
import os
import re
import sys

from client_blueprint import client_sources

SOURCE_DIRS = ["service", "recording", "config", "framework/include"]
OWN_DIRS = ("service/", "recording/", "config/")

CXX_LIBRARY = set("""
algorithm any array atomic bit bitset cassert charconv csignal cwchar filesystem
forward_list fstream future regex typeindex valarray cctype cerrno cfloat chrono cinttypes climits cmath
condition_variable cstdarg cstddef cstdint cstdio cstdlib cstring ctime deque exception
functional initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map
memory mutex new numeric optional ostream queue random ratio set shared_mutex sstream stack
stdexcept string string_view system_error thread tuple type_traits typeinfo unordered_map
unordered_set utility variant vector
""".split())

C_LIBRARY = set("""
assert.h ctype.h dirent.h dlfcn.h errno.h fcntl.h inttypes.h limits.h poll.h pthread.h sched.h
signal.h stdarg.h stddef.h stdint.h stdio.h stdlib.h string.h strings.h time.h unistd.h
""".split())
C_LIBRARY_DIRS = ("sys/", "linux/")

# Headers under a device prefix that only the host stand-in has (hidl_api.txt lists them).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "hidl_api.txt"),
          encoding="utf-8") as api_list:
    HOST_ONLY = {line.split()[1] for line in api_list if line.startswith("host-only ")}

DEVICE_PREFIXES = [
    ("hidl/", "HIDL public headers"),
    ("hidlmemory/", "libhidlmemory"),
    ("android/hidl/", "HIDL platform interfaces"),
    ("utils/", "libutils"),
    ("log/", "liblog"),
    ("vendor/orv/hardware/glintpad/panelsquire/1.0/", "generated from the interface"),
]
DEVICE_EXACT = {"hwbinder/IPCThreadState.h": "HIDL public headers"}
EXTRA_PREFIXES = {
    "client": [
        ("CLI/", "header-only command-line parser"),
        ("rapidjson/", "header-only JSON library"),
        ("recordingformat/", "recording format library"),
        ("png.h", "libpng, the platform's"),
        ("zlib.h", "libz"),
    ],
    "vts": [
        ("gtest/", "GoogleTest"),
        ("recordingformat/", "recording format library"),
    ],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def verdict(root, path, name, quoted, kind):
    """What the include is on a device, or None when a device does not have it."""
    if quoted:
        if kind == "impl" and name.startswith(OWN_DIRS) and \
                os.path.isfile(os.path.join(root, name)):
            return "the service's own"
        if kind == "client" and name.startswith("cli/") and \
                os.path.isfile(os.path.join(root, "host", name)):
            return "the client's own"
        if kind in ("vts", "service") and os.path.isfile(os.path.join(root, os.path.dirname(path), name)):
            return "the test's own"
        return None
    for prefix, what in EXTRA_PREFIXES.get(kind, []):
        if name.startswith(prefix):
            return what
    if name in HOST_ONLY:
        return None
    if name.startswith("glintpad/"):
        if os.path.isfile(os.path.join(root, "framework/include", name)):
            return "framework/"
        return None
    if name in DEVICE_EXACT:
        return DEVICE_EXACT[name]
    for prefix, what in DEVICE_PREFIXES:
        if name.startswith(prefix):
            return what
    if name in CXX_LIBRARY:
        return "C++ library"
    if name in C_LIBRARY or name.startswith(C_LIBRARY_DIRS):
        return "C library"
    return None


def sources(root):
    for folder in SOURCE_DIRS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(directory, name), root)


def client_files(root, bpdump):
    """host/cli/ as the device builds it: its headers, and the sources Android.bp names."""
    headers = {os.path.relpath(p, root) for p in glob.glob(os.path.join(root, "host/cli/*.h"))}
    return sorted(client_sources(root, bpdump) | headers)


def main():
    root = sys.argv[1]
    failures = 0
    checked = 0
    files = [(path, "impl") for path in sorted(sources(root))]
    files += [(path, "client") for path in client_files(root, sys.argv[2])]
    files += [(os.path.relpath(path, root), "service")
              for path in sorted(glob.glob(os.path.join(root, "default/*.cpp")) +
                                 glob.glob(os.path.join(root, "default/*.h")))]
    files += [(os.path.relpath(path, root), "vts")
              for path in sorted(glob.glob(os.path.join(root, "vts/functional/*.cpp")) +
                                 glob.glob(os.path.join(root, "vts/functional/*.h")))]
    for path, kind in files:
        with open(os.path.join(root, path), encoding="utf-8") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                checked += 1
                quoted = match.group(1) == '"'
                name = match.group(2)
                shown = f'"{name}"' if quoted else f"<{name}>"
                what = verdict(root, path, name, quoted, kind)
                if what is None:
                    failures += 1
                    print(f"FAIL {path}:{number}: {shown} is not on a device")
                else:
                    print(f"ok   {path}:{number}: {shown} ({what})")
    if checked == 0:
        print(f"FAIL no include found below {root}")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
