#!/usr/bin/env python3
"""Checks the VINTF files of the device build:

    check_vintf.py ROOT             the fragments of default/ and docs/device.md
    check_vintf.py ROOT --broken    each of a table of faults put into them must fail

- the device manifest fragment and the framework compatibility matrix validate against a
  schema of what libvintf takes for a hidl HAL (vintf/hidl_manifest.xsd, vintf/hidl_matrix.xsd);
- every instance the manifest declares is named by the matrix, at a version its range holds,
  as a build with VINTF_ENFORCE_NO_UNUSED_HALS demands;
- docs/device.md adds the matrix to the device's framework matrix
  (DEVICE_FRAMEWORK_COMPATIBILITY_MATRIX_FILE).
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
MANIFEST_SCHEMA = os.path.join(HERE, "vintf", "hidl_manifest.xsd")
MATRIX_SCHEMA = os.path.join(HERE, "vintf", "hidl_matrix.xsd")


def validate(path, schema):
    run = subprocess.run(["xmllint", "--noout", "--schema", schema, path],
                         capture_output=True, text=True)
    return [] if run.returncode == 0 else [line for line in run.stderr.splitlines()
                                           if "validates" not in line]


def version(text):
    major, minor = text.split(".")
    return int(major), int(minor)


def manifest_instances(path):
    """(package, version, interface, instance) for each instance the manifest declares."""
    found = []
    for hal in ElementTree.parse(path).getroot().findall("hal"):
        package = hal.findtext("name")
        for listed in hal.findall("version"):
            for interface in hal.findall("interface"):
                for instance in interface.findall("instance"):
                    found.append((package, version(listed.text), interface.findtext("name"),
                                  instance.text))
    return found


def matrix_names(hal, wanted):
    """True when a matrix <hal> names the instance at the version."""
    package, (major, minor), interface_name, instance = wanted
    if hal.findtext("name") != package:
        return False
    in_range = False
    for listed in hal.findall("version"):
        low, _, high = listed.text.partition("-")
        low_major, low_minor = version(low)
        high_minor = int(high) if high else low_minor
        in_range |= major == low_major and low_minor <= minor <= high_minor
    if not in_range:
        return False
    for interface in hal.findall("interface"):
        if interface.findtext("name") != interface_name:
            continue
        if instance in [i.text for i in interface.findall("instance")]:
            return True
        if any(re.fullmatch(r.text, instance) for r in interface.findall("regex-instance")):
            return True
    return False


def check(manifests, matrices, docs_text, root):
    errors = []
    for path in manifests:
        errors += validate(path, MANIFEST_SCHEMA)
    for path in matrices:
        errors += validate(path, MATRIX_SCHEMA)
    if errors:
        return errors
    if not matrices:
        return ["no framework compatibility matrix names the device's HAL"]
    hals = [hal for path in matrices for hal in ElementTree.parse(path).getroot().findall("hal")]
    for path in manifests:
        for wanted in manifest_instances(path):
            if not any(matrix_names(hal, wanted) for hal in hals):
                package, (major, minor), interface, instance = wanted
                errors.append(f"{package}@{major}.{minor}::{interface}/{instance} of "
                              f"{os.path.basename(path)} is in no framework matrix: an unused "
                              "HAL, which VINTF_ENFORCE_NO_UNUSED_HALS refuses")
    named = re.findall(r"DEVICE_FRAMEWORK_COMPATIBILITY_MATRIX_FILE\s*\+?=\s*\\?\s*(\S+)",
                       docs_text)
    for path in matrices:
        relative = os.path.relpath(path, root)
        if not any(n.endswith("/" + relative) for n in named):
            errors.append(f"docs/device.md adds no {relative} to "
                          "DEVICE_FRAMEWORK_COMPATIBILITY_MATRIX_FILE")
    return errors


# Faults put into the good files, each of which the check must report:
# (what, "manifest" or "matrix" or "docs", old, new).
BROKEN = [
    ("a transport libvintf does not know", "manifest", ">hwbinder<", ">hwbinde<"),
    ("a manifest hal without its transport", "manifest", "<transport>hwbinder</transport>", ""),
    ("a version without its minor", "manifest", "<version>1.0</version>", "<version>1</version>"),
    ("an interface without an instance", "manifest", "<instance>PanelSquireService</instance>",
     ""),
    ("a manifest of the framework", "manifest", 'type="device"', 'type="framework"'),
    ("an aidl hal in a hidl fragment", "manifest", 'format="hidl"', 'format="aidl"'),
    ("a matrix that names a transport", "matrix", "<version>1.0</version>",
     "<version>1.0</version><transport>hwbinder</transport>"),
    ("a matrix of another version", "matrix", "<version>1.0</version>",
     "<version>2.0</version>"),
    ("a matrix of another instance", "matrix", "<instance>PanelSquireService</instance>",
     "<instance>default</instance>"),
    ("no matrix at all", "matrix", None, None),
    ("docs that do not add the matrix", "docs", "DEVICE_FRAMEWORK_COMPATIBILITY_MATRIX_FILE",
     "DEVICE_MATRIX_FILE"),
]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    root = sys.argv[1]
    manifests = sorted(glob.glob(os.path.join(root, "default", "*-service.xml")))
    matrices = sorted(glob.glob(os.path.join(root, "default", "*compatibility-matrix*.xml")))
    docs = read(os.path.join(root, "docs", "device.md"))
    if len(manifests) != 1 or len(matrices) != 1:
        print(f"FAIL default/ has {len(manifests)} manifest fragments and {len(matrices)} "
              "matrices, not one of each")
        return 1
    errors = check(manifests, matrices, docs, root)
    for error in errors:
        print("FAIL " + error)
    if "--broken" not in sys.argv:
        if not errors:
            print(f"ok   {', '.join(os.path.relpath(p, root) for p in manifests + matrices)}: "
                  "valid, every instance in the matrix, and the matrix documented")
        return 1 if errors else 0
    failures = 1 if errors else 0
    with tempfile.TemporaryDirectory() as scratch:
        for what, which, old, new in BROKEN:
            texts = {"manifest": read(manifests[0]), "matrix": read(matrices[0]), "docs": docs}
            if old is not None and old not in texts[which]:
                failures += 1
                print(f"FAIL the {which} has no {old!r} to put {what} in")
                continue
            if old is not None:
                texts[which] = texts[which].replace(old, new, 1)
            default = os.path.join(scratch, "default")
            os.makedirs(default, exist_ok=True)
            for path in glob.glob(os.path.join(default, "*")):
                os.remove(path)
            broken_manifest = os.path.join(default, os.path.basename(manifests[0]))
            broken_matrix = os.path.join(default, os.path.basename(matrices[0]))
            with open(broken_manifest, "w", encoding="utf-8") as f:
                f.write(texts["manifest"])
            with open(broken_matrix, "w", encoding="utf-8") as f:
                f.write(texts["matrix"])
            found = check([broken_manifest], [] if old is None else [broken_matrix],
                          texts["docs"], scratch)
            if found:
                print(f"ok   {what}: {found[0]}")
            else:
                failures += 1
                print(f"FAIL {what} is not reported")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
