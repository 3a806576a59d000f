#!/usr/bin/env python3
"""Compiles the vendor policy (sepolicy/) with checkpolicy against a skeleton of the platform's
policy (policy_skeleton/: classes, attributes, the platform's types and the macros the .te
files use), and checks what the compiled policy grants and what the context files label.

    check_policy.py ROOT WORK_DIR

- the .te files compile: a typo, an undeclared type or attribute, or a macro the skeleton
  lacks fails here;
- every label of file_contexts and hwservice_contexts is a context of the policy, whose type
  is declared and is a file type or a hwservice type;
- the accesses the service and the client need on a device are granted (REQUIRED below); the
  platform's neverallow rules that matter here are the skeleton's, so breaking one fails the
  compile.
"""

import os
import re
import subprocess
import sys

import setools

SKELETON_HEAD = ["security_classes", "initial_sids", "access_vectors", "mls", "te_macros",
                 "platform.te"]
SKELETON_TAIL = ["roles_users", "initial_sid_contexts"]
POLICY_VERSION = "30"
CONTEXT = re.compile(r"u:object_r:(\w+):s0")

# (source, target, class, permission, why): what the service and the client do on a device.
REQUIRED = [
    ("init", "hal_panelsquire_default", "process", "transition",
     "init starts the service from its binary"),
    ("hal_panelsquire_default", "hal_panelsquire_hwservice", "hwservice_manager", "add",
     "the service registers IPanelSquire"),
    ("hal_panelsquire_default", "hidl_memory_hwservice", "hwservice_manager", "find",
     "the service maps a client's shared buffer (mapMemory asks for the memory mapper)"),
    ("hal_panelsquire_default", "hal_allocator_default", "fd", "use",
     "the service uses the shared buffer's descriptor, which the allocator made"),
    ("hal_panelsquire_default", "panelsquire_tool", "binder", "call",
     "the service calls the client's callback object"),
    ("panelsquire_tool", "hal_panelsquire_hwservice", "hwservice_manager", "find",
     "the client looks the service up"),
    ("panelsquire_tool", "hal_panelsquire_default", "binder", "call",
     "the client calls the service"),
    ("panelsquire_tool", "hidl_allocator_hwservice", "hwservice_manager", "find",
     "the client allocates its shared buffers"),
    ("panelsquire_tool", "hal_allocator_default", "binder", "call",
     "the client calls the allocator"),
    ("shell", "panelsquire_tool_exec", "file", "execute",
     "adb shell runs /vendor/bin/panelsquire"),
    ("shell", "panelsquire_tool", "process", "transition",
     "the client run from adb shell enters its own domain"),
    ("panelsquire_tool", "shell", "fd", "use",
     "the client writes to the terminal adb shell gave it"),
    ("panelsquire_tool", "devpts", "chr_file", "write",
     "the client writes to the terminal adb shell gave it"),
    ("panelsquire_tool", "panelsquire_recording_file", "file", "read",
     "the client reads the recordings it inspects"),
]
# (source, exec type, domain): the transitions that happen without the caller asking.
AUTOMATIC = [
    ("init", "hal_panelsquire_default_exec", "hal_panelsquire_default"),
    ("shell", "panelsquire_tool_exec", "panelsquire_tool"),
]


def compile_policy(root, work):
    here = os.path.dirname(os.path.abspath(__file__))
    skeleton = os.path.join(here, "policy_skeleton")
    policy_dir = os.path.join(root, "sepolicy")
    vendor = [os.path.join(policy_dir, "attributes")] + sorted(
        os.path.join(policy_dir, name) for name in os.listdir(policy_dir) if name.endswith(".te"))
    files = ([os.path.join(skeleton, name) for name in SKELETON_HEAD] + vendor +
             [os.path.join(skeleton, name) for name in SKELETON_TAIL])
    conf = os.path.join(work, "policy.conf")
    with open(conf, "w", encoding="utf-8") as out:
        expanded = subprocess.run(["m4", "-s"] + files, stdout=out, stderr=subprocess.PIPE,
                                  text=True)
    if expanded.returncode != 0:
        print("FAIL m4: " + expanded.stderr)
        return None
    binary = os.path.join(work, "policy." + POLICY_VERSION)
    compiled = subprocess.run(["checkpolicy", "-M", "-c", POLICY_VERSION, "-o", binary, conf],
                              capture_output=True, text=True)
    if compiled.returncode != 0:
        print("FAIL checkpolicy does not compile the policy:\n" + compiled.stdout +
              compiled.stderr)
        return None
    print(f"ok   checkpolicy compiles {', '.join(os.path.basename(v) for v in vendor)}")
    return setools.SELinuxPolicy(binary)


def attributes_of(policy, name):
    return {str(a) for a in policy.lookup_type(name).attributes()}


def check_contexts(root, policy, name, attribute):
    failures = 0
    types = {str(t) for t in policy.types()}
    with open(os.path.join(root, "sepolicy", name), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            where = f"{name}:{number}"
            if name == "file_contexts":
                try:
                    re.compile(words[0])
                except re.error as error:
                    failures += 1
                    print(f"FAIL {where}: {words[0]} is no regex: {error}")
            match = CONTEXT.fullmatch(words[-1])
            if len(words) < 2 or not match:
                failures += 1
                print(f"FAIL {where}: {words[-1]} is no object context u:object_r:TYPE:s0")
                continue
            label = match.group(1)
            if label not in types:
                failures += 1
                print(f"FAIL {where}: {label} is no type of the policy")
            elif attribute not in attributes_of(policy, label):
                failures += 1
                print(f"FAIL {where}: {label} is not a {attribute}")
            else:
                print(f"ok   {where}: {words[0]} is {label}, a {attribute}")
    return failures


def allowed(policy, source, target, tclass, permission):
    query = setools.TERuleQuery(policy, ruletype=["allow"], source=source, target=target,
                                tclass=[tclass], perms=[permission], source_indirect=True,
                                target_indirect=True)
    return any(True for _ in query.results())


def check_accesses(policy):
    failures = 0
    for source, target, tclass, permission, why in REQUIRED:
        if allowed(policy, source, target, tclass, permission):
            print(f"ok   {source} -> {target}:{tclass} {permission}: {why}")
        else:
            failures += 1
            print(f"FAIL {source} -> {target}:{tclass} {permission} is not granted: {why}")
    for source, exec_type, domain in AUTOMATIC:
        query = setools.TERuleQuery(policy, ruletype=["type_transition"], source=source,
                                    target=exec_type, tclass=["process"], default=domain)
        if any(True for _ in query.results()):
            print(f"ok   {source} running {exec_type} enters {domain}")
        else:
            failures += 1
            print(f"FAIL {source} running {exec_type} stays in {source}, not {domain}")
    return failures


def main():
    root, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    policy = compile_policy(root, work)
    if policy is None:
        return 1
    failures = check_contexts(root, policy, "file_contexts", "file_type")
    failures += check_contexts(root, policy, "hwservice_contexts", "hwservice_manager_type")
    failures += check_accesses(policy)
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
