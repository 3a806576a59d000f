#!/usr/bin/env python3
"""Checks that the device's files agree with each other and with the tree:

    check_device_files.py ROOT BPDUMP

- the Android.bp modules (read with Blueprint's parser through BPDUMP): unique names, every
  source and file they list exists, every module they use is ours or one a device has;
- the interface module, the impl library and the service binary: names from the package and
  version of the .hal files, install paths, sources, libraries;
- the init script: the binary's path, the interface line, class, user and groups, and the
  directories it sets up;
- the VINTF fragment and the compatibility matrix: package, version, interface, instance;
- the client and the recording format library: the same sources as their host builds (the
  client with the device's transport in place of the host's); the conformance test: the
  source the host runs, in the vts suite;
- file_contexts and hwservice_contexts against the policy's types and rules.
"""

import fnmatch
import glob
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

INSTANCE = "PanelSquireService"
INTERFACE = "IPanelSquire"
CLIENT_BINARY = "panelsquire"

# Modules a device provides (AOSP's own) that the tree may use without defining them, and the
# vendor's framework library, which the vendor tree provides.
DEVICE_MODULES = {
    "libhidlbase", "libhidlmemory", "libutils", "liblog", "libbase", "libcutils",
    "libutils_headers", "android.hidl.memory@1.0", "android.hidl.allocator@1.0", "libpng",
    "VtsHalTargetTestDefaults", "libz",
}
FRAMEWORK_LIBRARY = "libkavrfrmwk"
# Header-only libraries of the client that a vendor tree may have to provide.
CLIENT_HEADER_LIBRARIES = ["libcli11_headers", "librapidjson_headers"]
VENDOR_PROVIDED = [FRAMEWORK_LIBRARY] + CLIENT_HEADER_LIBRARIES
VTS_TEST = "VtsHalPanelSquireV1_0TargetTest"
# The folders the host build compiles the impl library from (service/CMakeLists.txt).
IMPL_SOURCE_DIRS = ["service", "recording", "config"]
MODULE_LISTS = ["defaults", "shared_libs", "static_libs", "header_libs", "whole_static_libs",
                "export_header_lib_headers", "required"]


class Checker:
    def __init__(self, root):
        self.root = root
        self.failures = 0
        self.printed = set()

    def check(self, condition, message):
        line = ("ok   " if condition else "FAIL ") + message
        if line not in self.printed:
            print(line)
            self.printed.add(line)
        if not condition:
            self.failures += 1
        return condition

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def read(self, relative):
        with open(self.path(relative), encoding="utf-8") as f:
            return f.read()


def blueprint_files(root):
    found = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs
                            if d != ".git" and not d.startswith("build") and d != "node_modules")
        if "Android.bp" in files:
            found.append(os.path.relpath(os.path.join(directory, "Android.bp"), root))
    return found


def load_modules(checker, bpdump):
    files = blueprint_files(checker.root)
    checker.check(files, f"{len(files)} Android.bp files found")
    dumped = subprocess.run([bpdump] + [checker.path(f) for f in files], capture_output=True,
                            text=True)
    if not checker.check(dumped.returncode == 0, "every Android.bp reads: " + dumped.stderr):
        return {}
    modules = {}
    for entry in json.loads(dumped.stdout):
        directory = os.path.relpath(os.path.dirname(entry["file"]), checker.root)
        for module in entry["modules"]:
            name = module["properties"].get("name")
            module["dir"] = directory
            if not checker.check(name and name not in modules,
                                 f"module {name} in {directory} is named once"):
                continue
            modules[name] = module
    return modules


def merged(modules, module, key):
    """A list property with what the module's defaults add to it."""
    values = list(module["properties"].get(key, []))
    for default in module["properties"].get("defaults", []):
        if default in modules:
            values += merged(modules, modules[default], key)
    return values


def flag(modules, module, key):
    if key in module["properties"]:
        return module["properties"][key]
    return any(flag(modules, modules[d], key)
               for d in module["properties"].get("defaults", []) if d in modules)


def expand_sources(checker, modules, module):
    """The files a module's srcs name, relative to the root; a pattern or file that names
    nothing fails."""
    files = []
    for source in module["properties"].get("srcs", []):
        if source.startswith(":"):
            group = modules.get(source[1:])
            if checker.check(group is not None and group["type"] == "filegroup",
                             f"{module['properties']['name']}: filegroup {source} exists"):
                files += expand_sources(checker, modules, group)
            continue
        checker.check(".." not in source.split("/"),
                      f"{module['properties']['name']}: {source} stays inside its folder")
        matched = sorted(os.path.relpath(p, checker.root)
                         for p in glob.glob(checker.path(module["dir"], source)))
        checker.check(matched, f"{module['properties']['name']}: {source} names files")
        files += matched
    return files


def check_blueprints(checker, modules):
    for name, module in sorted(modules.items()):
        expand_sources(checker, modules, module)
        for key in ["init_rc", "vintf_fragments"]:
            for listed in module["properties"].get(key, []):
                checker.check(os.path.isfile(checker.path(module["dir"], listed)),
                              f"{name}: {key} {listed} exists")
        for key in MODULE_LISTS:
            for used in module["properties"].get(key, []):
                checker.check(used in modules or used in DEVICE_MODULES or
                              used in VENDOR_PROVIDED,
                              f"{name}: {key} {used} is ours or a device's")
    # What the vendor provides is named in one place; everything else reaches it through that.
    for provided in VENDOR_PROVIDED:
        naming = [name for name, module in modules.items()
                  if any(provided in module["properties"].get(key, []) for key in MODULE_LISTS)]
        checker.check(len(naming) == 1,
                      f"{provided} is named by one module: {', '.join(naming) or 'none'}")


def package_of(checker):
    """The package and version every .hal file declares."""
    declared = set()
    hal_files = sorted(glob.glob(checker.path("interface", "1.0", "*.hal")))
    for hal in hal_files:
        match = re.search(r"^package\s+([\w.]+)@(\d+\.\d+);", open(hal).read(), re.M)
        if match:
            declared.add((match.group(1), match.group(2)))
    checker.check(len(declared) == 1, f"the .hal files declare one package: {declared}")
    package, version = sorted(declared)[0] if declared else ("", "")
    return package, version, [os.path.basename(h) for h in hal_files]


def check_interface_module(checker, modules, package, version, hal_files):
    module = modules.get(f"{package}@{version}")
    if not checker.check(module is not None and module["type"] == "hidl_interface",
                         f"hidl_interface {package}@{version} exists"):
        return
    checker.check(sorted(module["properties"].get("srcs", [])) == hal_files,
                  f"{package}@{version} lists every .hal file: {hal_files}")
    root = modules.get(module["properties"].get("root"))
    checker.check(root is not None and root["type"] == "hidl_package_root",
                  f"its root {module['properties'].get('root')} is a hidl_package_root")


def check_impl(checker, modules, package, version):
    name = f"{package}@{version}-impl"
    module = modules.get(name)
    if not checker.check(module is not None and module["type"] == "cc_library_shared",
                         f"cc_library_shared {name} exists"):
        return None
    checker.check(flag(modules, module, "vendor") is True, f"{name} is vendor: true")
    checker.check(module["properties"].get("relative_install_path") == "hw",
                  f"{name} installs into hw/")
    host_set = sorted(os.path.relpath(p, checker.root) for d in IMPL_SOURCE_DIRS
                      for p in glob.glob(checker.path(d, "*.cpp")))
    device_set = sorted(expand_sources(checker, modules, module))
    checker.check(device_set == host_set and device_set,
                  f"{name} is built from exactly the host's impl sources "
                  f"({len(host_set)} files of {', '.join(IMPL_SOURCE_DIRS)})")
    libraries = merged(modules, module, "shared_libs")
    for needed in ["libhidlbase", "libhidlmemory", "android.hidl.memory@1.0", "libutils",
                   "liblog", f"{package}@{version}", FRAMEWORK_LIBRARY]:
        checker.check(needed in libraries, f"{name} links {needed}")
    headers = merged(modules, module, "header_libs")
    framework = [h for h in headers if h in modules and modules[h]["dir"] == "framework"]
    checker.check(framework, f"{name} uses the framework/ headers")
    return module


def check_service(checker, modules, package, version):
    name = f"{package}@{version}-service"
    module = modules.get(name)
    if not checker.check(module is not None and module["type"] == "cc_binary",
                         f"cc_binary {name} exists"):
        return None, None, None
    checker.check(flag(modules, module, "vendor") is True, f"{name} is vendor: true")
    checker.check(module["properties"].get("relative_install_path") == "hw",
                  f"{name} installs into hw/")
    # The vendor linker namespace does not search hw/, where the impl installs: the service
    # loads it by its name from there, as the host's service does, and installs it beside.
    impl = f"{package}@{version}-impl"
    checker.check(impl not in merged(modules, module, "shared_libs"),
                  f"{name} does not link the impl library, which installs into hw/")
    checker.check(impl in merged(modules, module, "required"),
                  f"{name} requires the impl library, so that it is installed")
    rc = module["properties"].get("init_rc", [])
    vintf = module["properties"].get("vintf_fragments", [])
    checker.check(len(rc) == 1 and len(vintf) == 1, f"{name} has one .rc and one fragment")
    for listed in rc + vintf:
        checker.check(os.path.dirname(listed) == "",
                      f"{listed} sits beside the service's Android.bp")
    sources = expand_sources(checker, modules, module)
    main = [s for s in sources if "joinRpcThreadpool" in checker.read(s)]
    if checker.check(main, f"{name} has a main that joins the thread pool"):
        text = checker.read(main[0])
        text = text[text.find("int main("):]
        calls = ["stopOnSignals", "configureRpcThreadpool", "loadImplLibrary",
                 "deviceImplDirectories", "start", "joinRpcThreadpool"]
        order = [text.find(call + "(") for call in calls]
        checker.check(-1 not in order and order == sorted(order),
                      "it takes the stop signals before any thread starts, configures the pool, "
                      "loads the impl from hw/, starts the service, then joins")
        host_main = checker.read("host/service/ServiceMain.cpp")
        checker.check(all(call + "(" in host_main for call in
                          ["stopOnSignals", "loadImplLibrary"]),
                      "the host's service loads the impl and stops the same way")
    binary = f"/vendor/bin/hw/{name}"
    rc_path = os.path.join(module["dir"], rc[0]) if rc else None
    vintf_path = os.path.join(module["dir"], vintf[0]) if vintf else None
    return binary, rc_path, vintf_path


def cmake_sources(checker, cmake_file, pattern):
    """The sources a CMake target lists, relative to the root."""
    match = re.search(pattern + r"\s+([^)]*)\)", checker.read(cmake_file))
    if not checker.check(match, f"{cmake_file} builds {pattern}"):
        return []
    base = os.path.dirname(cmake_file)
    return sorted(os.path.normpath(os.path.join(base, word)) for word in match.group(1).split()
                  if word.endswith(".cpp"))


def expand_excluded(checker, module):
    return {os.path.relpath(p, checker.root)
            for pattern in module["properties"].get("exclude_srcs", [])
            for p in glob.glob(checker.path(module["dir"], pattern))}


def check_client(checker, modules):
    module = modules.get(CLIENT_BINARY)
    if not checker.check(module is not None and module["type"] == "cc_binary",
                         f"cc_binary {CLIENT_BINARY} exists"):
        return
    checker.check(flag(modules, module, "vendor") is True, f"{CLIENT_BINARY} is vendor: true")
    checker.check("relative_install_path" not in module["properties"],
                  f"{CLIENT_BINARY} installs as /vendor/bin/{CLIENT_BINARY}")
    device = set(expand_sources(checker, modules, module)) - expand_excluded(checker, module)
    host = set(cmake_sources(checker, "host/CMakeLists.txt", r"add_executable\(panelsquire")) | \
           set(cmake_sources(checker, "host/CMakeLists.txt",
                             r"add_library\(panelsquire_client_objects\s+OBJECT"))
    host_seam = {s for s in host if s.endswith("Host.cpp")}
    device_seam = {s.replace("Host.cpp", "Device.cpp") for s in host_seam}
    checker.check(host_seam and all(os.path.isfile(checker.path(s)) for s in device_seam),
                  f"the client's host transport has a device twin: {sorted(device_seam)}")
    wanted = (host - host_seam) | device_seam
    checker.check(device == wanted,
                  f"{CLIENT_BINARY} builds the host's sources with the device transport "
                  f"({len(wanted)} files; missing {sorted(wanted - device)}, "
                  f"extra {sorted(device - wanted)})")

    library = modules.get("librecordingformat")
    if checker.check(library is not None, "librecordingformat exists"):
        checker.check(set(expand_sources(checker, modules, library)) ==
                      set(cmake_sources(checker, "recordingformat/CMakeLists.txt",
                                        r"add_library\(recordingformat\s+SHARED")),
                      "librecordingformat builds the host's recording format sources")


def check_vts(checker, modules):
    module = modules.get(VTS_TEST)
    if not checker.check(module is not None and module["type"] == "cc_test",
                         f"cc_test {VTS_TEST} exists"):
        return
    suites = module["properties"].get("test_suites", [])
    for suite, release in [("vts", "11 to 13"), ("vts-core", "10"), ("general-tests", "10 to 13")]:
        checker.check(suite in suites, f"{VTS_TEST} is in the {suite} suite (Android {release})")
    device = expand_sources(checker, modules, module)
    host = cmake_sources(checker, "tests/vts/CMakeLists.txt",
                         r"add_executable\(" + VTS_TEST)
    test_source = os.path.join(module["dir"], VTS_TEST + ".cpp")
    checker.check(test_source in device and any(s.endswith(test_source) for s in host),
                  f"the host runs the device's {test_source}")


def check_rc(checker, rc_path, binary, package, version):
    services = []
    current = None
    directories = []
    for line in checker.read(rc_path).splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "service":
            current = {"name": words[1], "path": words[2], "options": []}
            services.append(current)
        elif words[0] == "on":
            current = None
        elif current is not None:
            current["options"].append(words)
        elif words[0] == "mkdir":
            directories.append(words[1])
    if not checker.check(len(services) == 1, f"{rc_path} starts one service"):
        return []
    service = services[0]
    checker.check(service["path"] == binary, f"it runs {binary}: {service['path']}")
    options = {words[0]: words[1:] for words in service["options"]}
    interfaces = [words[1:] for words in service["options"] if words[0] == "interface"]
    checker.check([f"{package}@{version}::{INTERFACE}", INSTANCE] in interfaces,
                  f"it declares interface {package}@{version}::{INTERFACE} {INSTANCE}")
    checker.check(options.get("class") == ["hal"], "it is of class hal")
    checker.check(options.get("user", ["root"])[0] != "root", "it runs as a user, not root")
    checker.check("group" in options, "it names its groups")
    settings = {words[1]: words[2] for words in service["options"] if words[0] == "setenv"}
    for variable in ["PANELSQUIRE_RECORDINGS_DIR", "PANELSQUIRE_CONFIG_DIR"]:
        checker.check(settings.get(variable) in directories,
                      f"{variable} names a directory the script makes")
    return [settings.get("PANELSQUIRE_RECORDINGS_DIR"), settings.get("PANELSQUIRE_CONFIG_DIR")]


def hal_entries(checker, xml_path, root_tag, expected_type):
    tree = ElementTree.parse(checker.path(xml_path))
    root = tree.getroot()
    checker.check(root.tag == root_tag and root.get("type") == expected_type,
                  f"{xml_path} is a {expected_type} {root_tag}")
    return root.findall("hal")


def check_hal_entry(checker, xml_path, hal, package, version, transport):
    checker.check(hal.get("format") == "hidl", f"{xml_path}: a hidl hal")
    checker.check(hal.findtext("name") == package, f"{xml_path}: package {package}")
    if transport:
        checker.check(hal.findtext("transport") == transport, f"{xml_path}: over {transport}")
    checker.check(hal.findtext("version") == version, f"{xml_path}: version {version}")
    interfaces = [(i.findtext("name"), [x.text for x in i.findall("instance")])
                  for i in hal.findall("interface")]
    checker.check(interfaces == [(INTERFACE, [INSTANCE])],
                  f"{xml_path}: {INTERFACE} instance {INSTANCE}: {interfaces}")


def check_vintf(checker, vintf_path, package, version):
    hals = hal_entries(checker, vintf_path, "manifest", "device")
    if checker.check(len(hals) == 1, f"{vintf_path} declares one hal"):
        check_hal_entry(checker, vintf_path, hals[0], package, version, "hwbinder")
    matrices = glob.glob(checker.path(os.path.dirname(vintf_path), "*compatibility-matrix*.xml"))
    for matrix in matrices:
        relative = os.path.relpath(matrix, checker.root)
        hals = hal_entries(checker, relative, "compatibility-matrix", "framework")
        if checker.check(len(hals) == 1, f"{relative} names one hal"):
            check_hal_entry(checker, relative, hals[0], package, version, None)


def policy_text(checker):
    return "\n".join(checker.read(os.path.join("sepolicy", os.path.basename(p)))
                     for p in sorted(glob.glob(checker.path("sepolicy", "*.te"))) +
                     [checker.path("sepolicy", "attributes")]
                     if os.path.isfile(p))


def declared_types(policy):
    types = {}
    for match in re.finditer(r"^\s*type\s+(\w+)\s*,\s*([\w\s,]+);", policy, re.M):
        types[match.group(1)] = {a.strip() for a in match.group(2).split(",")}
    return types


def file_contexts(checker):
    entries = []
    for line in checker.read("sepolicy/file_contexts").splitlines():
        words = line.split()
        if len(words) >= 2 and not words[0].startswith("#"):
            match = re.fullmatch(r"u:object_r:(\w+):s0", words[-1])
            checker.check(match, f"file_contexts: {words[-1]} is a context")
            entries.append((words[0], match.group(1) if match else None))
    return entries


def label_of(entries, path):
    """The type of the last entry whose regex matches path, as the labeller picks it."""
    found = None
    for regex, label in entries:
        if re.fullmatch(regex, path):
            found = label
    return found


def check_policy(checker, binary, directories, package):
    policy = policy_text(checker)
    types = declared_types(policy)
    entries = file_contexts(checker)
    for regex, label in entries:
        checker.check(label in types, f"file_contexts: {label} is a declared type")

    exec_type = label_of(entries, binary)
    checker.check(exec_type and "exec_type" in types.get(exec_type, ()) and
                  "vendor_file_type" in types.get(exec_type, ()),
                  f"{binary} is labelled with a vendor exec type: {exec_type}")
    domain = exec_type[:-len("_exec")] if exec_type and exec_type.endswith("_exec") else None
    checker.check(domain in types and "domain" in types[domain],
                  f"its domain {domain} is declared")
    checker.check(re.search(rf"init_daemon_domain\({domain}\)", policy),
                  f"init starts {domain} from its exec type")
    server = re.search(rf"hal_server_domain\({domain},\s*(\w+)\)", policy)
    checker.check(server, f"{domain} is a HAL server")
    hal = server.group(1) if server else None
    checker.check(hal and re.search(rf"hal_attribute\({hal[len('hal_'):]}\)", policy),
                  f"the HAL attribute {hal} is declared")

    hwservices = [line.split() for line in checker.read("sepolicy/hwservice_contexts")
                  .splitlines() if line.strip() and not line.startswith("#")]
    name = f"{package}::{INTERFACE}"
    labels = [words[1] for words in hwservices if words[0] == name]
    if checker.check(len(labels) == 1, f"hwservice_contexts labels {name} once"):
        match = re.fullmatch(r"u:object_r:(\w+):s0", labels[0])
        hwservice = match.group(1) if match else None
        checker.check(hwservice and "hwservice_manager_type" in types.get(hwservice, ()),
                      f"{hwservice} is a declared hwservice type")
        checker.check(re.search(rf"hal_attribute_hwservice\({hal},\s*{hwservice}\)", policy),
                      f"{hal} serves and finds {hwservice}")

    clients = re.findall(rf"hal_client_domain\((\w+),\s*{hal}\)", policy)
    checker.check(clients, f"a client domain calls {hal}: {clients}")
    for client in clients:
        checker.check(client in types and "domain" in types[client],
                      f"client domain {client} is declared")
    client_label = label_of(entries, f"/vendor/bin/{CLIENT_BINARY}")
    checker.check(client_label and client_label[:-len("_exec")] in clients,
                  f"/vendor/bin/{CLIENT_BINARY} runs in a client domain: {client_label}")

    for directory in directories:
        label = label_of(entries, directory) if directory else None
        inside = label_of(entries, f"{directory}/file") if directory else None
        checker.check(label and label == inside and "file_type" in types.get(label, ()),
                      f"{directory} and what is in it are labelled: {label}")
        checker.check(label and re.search(rf"allow\s+{domain}\s+{label}:dir", policy),
                      f"{domain} may use {directory}")


def main():
    checker = Checker(sys.argv[1])
    modules = load_modules(checker, sys.argv[2])
    check_blueprints(checker, modules)
    package, version, hal_files = package_of(checker)
    check_interface_module(checker, modules, package, version, hal_files)
    check_impl(checker, modules, package, version)
    binary, rc_path, vintf_path = check_service(checker, modules, package, version)
    directories = []
    if rc_path:
        directories = check_rc(checker, rc_path, binary, package, version)
    if vintf_path:
        check_vintf(checker, vintf_path, package, version)
    check_client(checker, modules)
    check_vts(checker, modules)
    if binary:
        check_policy(checker, binary, directories, package)
    print(f"{checker.failures} failed")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
