#!/usr/bin/env python3
"""Compiles the device sources, syntax only, as a device build would: for
aarch64-linux-android with clang, libc++, and a C library made bionic-like for each release.

    check_device_compile.py ROOT BPDUMP GENERATED_HEADERS WORK_DIR [--only SUBSTRING]

The sources: the impl library's (service/, recording/, config/), the service main (default/),
the conformance test with its device side (vts/functional/), the client as host/Android.bp
builds it (host/cli/ but the host's transport) and the recording format library.

The C library is glibc's aarch64 headers with what bionic lacks taken out (glibc_only.txt:
a header that is not there fails to include, a function is poisoned, a macro undefined). The
HIDL headers are the host stand-ins as a device of that release has them (hidl_api.txt says
from which API level each header is there; the host-only ones are never there). Each file is
compiled for Android 10 (API 29); the conformance test, whose headers differ by release, for
Android 11 (API 30) as well.
"""

import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys

from client_blueprint import client_sources

CLANG = "clang++-14"
LLVM = "/usr/lib/llvm-14"
TARGET_LIBC = "/usr/aarch64-linux-gnu/include"
ANDROID_HEADERS = "/usr/include/android"
# Header-only and platform libraries the client and the test use, taken one by one from the
# host's include directory so that nothing else of the host's C library comes with them.
THIRD_PARTY = ["CLI", "rapidjson", "gtest", "gmock", "png.h", "pngconf.h", "pnglibconf.h",
               "zlib.h", "zconf.h"]
RELEASES = {29: "Android 10", 30: "Android 11"}
# Headers the forced include takes in first, so that what it poisons is declared before.
LIBC_FIRST = ["errno.h", "stdio.h", "stdlib.h", "string.h", "unistd.h", "pthread.h",
              "sys/syscall.h", "sys/mman.h", "sys/stat.h", "sys/uio.h", "fcntl.h", "signal.h",
              "ucontext.h", "malloc.h", "sched.h", "time.h"]


def read_list(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                entries.append(words)
    return entries


def since(value):
    return 10**6 if value == "-" else int(value)


def make_libc(work, api, glibc_only):
    """A directory of headers in front of glibc's, and a forced include, for bionic at api."""
    shim = os.path.join(work, f"bionic-{api}")
    shutil.rmtree(shim, ignore_errors=True)
    os.makedirs(shim)
    poisoned, undefined = [], []
    for kind, name, first in glibc_only:
        if since(first) <= api:
            continue
        if kind == "header":
            path = os.path.join(shim, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(f'#error "<{name}> is not in bionic at API {api} (glibc_only.txt)"\n')
        elif kind == "symbol":
            poisoned.append(name)
        else:
            undefined.append(name)
    # bionic's own: the API levels by name. googletest reads it on Android.
    os.makedirs(os.path.join(shim, "android"))
    with open(os.path.join(shim, "android", "api-level.h"), "w") as f:
        f.write("#pragma once\n#define __ANDROID_API_FUTURE__ 10000\n"
                "#define __ANDROID_API_Q__ 29\n#define __ANDROID_API_R__ 30\n"
                "#define __ANDROID_API_S__ 31\n#define __ANDROID_API_T__ 33\n")
    # Android 10's googletest is older than 1.11, which brought this macro.
    if api < 30:
        os.makedirs(os.path.join(shim, "gtest"))
        with open(os.path.join(shim, "gtest", "gtest.h"), "w") as f:
            f.write("#pragma once\n#include_next <gtest/gtest.h>\n"
                    "#undef GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST\n")
    forced = os.path.join(shim, "bionic_api.h")
    with open(forced, "w") as f:
        f.write("#pragma once\n")
        for header in LIBC_FIRST:
            f.write(f"#include <{header}>\n")
        for name in undefined:
            f.write(f"#undef {name}\n")
        f.write("#pragma GCC poison " + " ".join(poisoned) + "\n")
    return shim, forced


def make_hidl_view(root, work, api, headers_since, host_only):
    view = os.path.join(work, f"hidl-{api}")
    shutil.rmtree(view, ignore_errors=True)
    base = os.path.join(root, "platform", "include")
    for path in glob.glob(os.path.join(base, "**", "*.h"), recursive=True):
        relative = os.path.relpath(path, base)
        if relative in host_only or since(headers_since.get(relative, "0")) > api:
            continue
        os.makedirs(os.path.join(view, os.path.dirname(relative)), exist_ok=True)
        shutil.copy(path, os.path.join(view, relative))
    return view


def make_third_party(work):
    directory = os.path.join(work, "third-party")
    os.makedirs(directory, exist_ok=True)
    for name in THIRD_PARTY:
        link = os.path.join(directory, name)
        if not os.path.lexists(link):
            os.symlink(os.path.join("/usr/include", name), link)
    return directory


def units(root, bpdump):
    """(source, kind) for every device translation unit."""
    found = []
    for folder in ["service", "recording", "config"]:
        found += [(p, "impl") for p in sorted(glob.glob(os.path.join(root, folder, "*.cpp")))]
    found += [(p, "service") for p in sorted(glob.glob(os.path.join(root, "default", "*.cpp")))]
    found += [(p, "vts") for p in sorted(glob.glob(os.path.join(root, "vts/functional/*.cpp")))]
    found += [(os.path.join(root, p), "client") for p in sorted(client_sources(root, bpdump))]
    found += [(p, "recordingformat")
              for p in sorted(glob.glob(os.path.join(root, "recordingformat", "*.cpp")))]
    return found


def command(root, generated, shim, forced, view, third_party, api, source, kind):
    flags = [CLANG, f"--target=aarch64-linux-android{api}", "-std=c++17", "-fsyntax-only",
             "-Wall", "-Wextra", "-Werror", "-nostdinc", "-nostdinc++",
             "-isystem", shim,
             "-isystem", os.path.join(LLVM, "include/c++/v1"),
             "-isystem", os.path.join(LLVM, "lib/clang/14.0.6/include"),
             "-isystem", TARGET_LIBC,
             "-isystem", view,
             "-isystem", ANDROID_HEADERS,
             "-isystem", third_party,
             "-I", generated,
             "-I", os.path.join(root, "framework/include"),
             "-I", os.path.join(root, "recordingformat/include"),
             "-I", root,
             "-include", forced]
    # Soong's defaults: no exceptions and no RTTI, but for the client, which asks for both.
    if kind == "client":
        flags += ["-fexceptions", "-frtti", "-I", os.path.join(root, "host")]
    else:
        flags += ["-fno-exceptions", "-fno-rtti"]
    if kind == "service":
        flags += ["-I", os.path.join(root, "default")]
    return flags + [source]


def main():
    args = sys.argv[1:]
    only = None
    if "--only" in args:
        only = args[args.index("--only") + 1]
        args = args[:args.index("--only")]
    root, bpdump, generated, work = args
    here = os.path.dirname(os.path.abspath(__file__))
    glibc_only = read_list(os.path.join(here, "glibc_only.txt"))
    api_list = read_list(os.path.join(here, "hidl_api.txt"))
    headers_since = {words[1]: words[2] for words in api_list if words[0] == "header"}
    host_only = {words[1] for words in api_list if words[0] == "host-only"}
    os.makedirs(work, exist_ok=True)
    third_party = make_third_party(work)
    jobs = []
    for api in RELEASES:
        shim, forced = make_libc(work, api, glibc_only)
        view = make_hidl_view(root, work, api, headers_since, host_only)
        for source, kind in units(root, bpdump):
            if only and only not in source:
                continue
            if api != min(RELEASES) and kind != "vts":
                continue
            jobs.append((api, source, command(root, generated, shim, forced, view, third_party,
                                              api, source, kind)))
    if not jobs:
        print("FAIL no device source found")
        return 1
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = pool.map(lambda job: (job, subprocess.run(job[2], capture_output=True,
                                                            text=True)), jobs)
        for (api, source, _), result in results:
            shown = f"{os.path.relpath(source, root)} for {RELEASES[api]} (API {api})"
            if result.returncode == 0:
                print(f"ok   {shown}")
            else:
                failures += 1
                print(f"FAIL {shown}\n{result.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
