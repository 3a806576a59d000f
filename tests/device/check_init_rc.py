#!/usr/bin/env python3
"""Reads init scripts as init's parser does, and fails on what it would refuse or ignore:

    check_init_rc.py FILE.rc...
    check_init_rc.py --broken FILE.rc    each of a table of faults put into FILE must fail

The language as init documents it: sections begun by `service NAME PATH [ARGS]`, `on TRIGGER
[&& TRIGGER]...` or `import PATH`; a service's options and an action's commands, each with the
number of arguments init takes; `#` comments and `\\` continuations. Beyond the counts: users
and groups are Android IDs, capabilities are Linux's, modes are octal, an action has at most
one event trigger, `interface` names a fully qualified HIDL interface and an instance, and a
service is declared once.
"""

import re
import sys

# Service options: name -> (least, most) arguments; None: no upper bound.
SERVICE_OPTIONS = {
    "capabilities": (0, None), "class": (1, None), "console": (0, 1), "critical": (0, 2),
    "disabled": (0, 0), "enter_namespace": (2, 2), "file": (2, 2), "group": (1, None),
    "interface": (2, 2), "ioprio": (2, 2), "keycodes": (1, None), "memcg.limit_in_bytes": (1, 1),
    "memcg.limit_percent": (1, 1), "memcg.limit_property": (1, 1),
    "memcg.soft_limit_in_bytes": (1, 1), "memcg.swappiness": (1, 1), "namespace": (1, 1),
    "oneshot": (0, 0), "onrestart": (1, None), "oom_score_adjust": (1, 1), "override": (0, 0),
    "priority": (1, 1), "reboot_on_failure": (1, 1), "restart_period": (1, 1),
    "rlimit": (3, 3), "seclabel": (1, 1), "setenv": (2, 2), "shutdown": (1, 1),
    "sigstop": (0, 0), "socket": (3, 6), "stdio_to_kmsg": (0, 0), "task_profiles": (1, None),
    "timeout_period": (1, 1), "updatable": (0, 0), "user": (1, 1), "writepid": (1, None),
    "animation": (0, 0),
}
# Action commands: name -> (least, most) arguments.
COMMANDS = {
    "bootchart": (1, 1), "chmod": (2, 2), "chown": (2, 3), "class_reset": (1, 1),
    "class_restart": (1, 1), "class_start": (1, 1), "class_stop": (1, 1), "copy": (2, 2),
    "domainname": (1, 1), "enable": (1, 1), "exec": (1, None), "exec_background": (1, None),
    "exec_start": (1, 1), "export": (2, 2), "hostname": (1, 1), "ifup": (1, 1),
    "insmod": (1, None), "interface_restart": (1, 1), "interface_start": (1, 1),
    "interface_stop": (1, 1), "load_persist_props": (0, 0), "loglevel": (1, 1),
    "mark_post_data": (0, 0), "mkdir": (1, 6), "mount": (3, None), "mount_all": (0, None),
    "perform_apex_config": (0, 0), "restart": (1, 1), "restorecon": (1, None),
    "restorecon_recursive": (1, None), "rm": (1, 1), "rmdir": (1, 1), "setprop": (2, 2),
    "setrlimit": (3, 3), "start": (1, 1), "stop": (1, 1), "swapon_all": (0, 1),
    "symlink": (2, 2), "sysclktz": (1, 1), "trigger": (1, 1), "umount": (1, 1),
    "umount_all": (0, 1), "verity_update_state": (0, 0), "wait": (1, 2),
    "wait_for_prop": (2, 2), "write": (2, 2),
}
# The event triggers init and the platform's scripts raise.
EVENT_TRIGGERS = {
    "early-init", "init", "late-init", "early-fs", "fs", "post-fs", "late-fs", "post-fs-data",
    "zygote-start", "early-boot", "boot", "charger", "nonencrypted", "firmware_mounts_complete",
    "load_persist_props_action", "shutdown", "userspace-reboot-requested",
}
# Android IDs a script may name as user, owner or group.
ANDROID_IDS = set("""
root system radio bluetooth graphics input audio camera log compass mount wifi adb install media
dhcp sdcard_rw vpn keystore usb drm mdnsr gps media_rw mtp drmrpc nfc sdcard_r clat loop_radio
media_drm package_info sdcard_pics sdcard_av sdcard_all logd shared_relro dbus tlsdate media_ex
audioserver metrics_coll metricsd webserv debuggerd media_codec cameraserver firewall trunks
nvram dns dns_tether webview_zygote vehicle_network media_audio media_video media_image
tombstoned media_obb ese ota_update automotive_evs lowpan hsm reserved_disk statsd incidentd
secure_element lmkd llkd iorapd gpu_service network_stack shell cache diag net_bt_admin net_bt
inet net_raw net_admin net_bw_stats net_bw_acct readproc wakelock uhid everybody misc nobody
""".split())
CAPABILITIES = set("""
CHOWN DAC_OVERRIDE DAC_READ_SEARCH FOWNER FSETID KILL SETGID SETUID SETPCAP LINUX_IMMUTABLE
NET_BIND_SERVICE NET_BROADCAST NET_ADMIN NET_RAW IPC_LOCK IPC_OWNER SYS_MODULE SYS_RAWIO
SYS_CHROOT SYS_PTRACE SYS_PACCT SYS_ADMIN SYS_BOOT SYS_NICE SYS_RESOURCE SYS_TIME
SYS_TTY_CONFIG MKNOD LEASE AUDIT_WRITE AUDIT_CONTROL SETFCAP MAC_OVERRIDE MAC_ADMIN SYSLOG
WAKE_ALARM BLOCK_SUSPEND AUDIT_READ
""".split())
HIDL_INTERFACE = re.compile(r"[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*)+@\d+\.\d+::I[A-Za-z0-9_]+")
MODE = re.compile(r"0?[0-7]{3,4}")


def logical_lines(text):
    """(line number, words) for each line, with continuations joined and comments dropped."""
    pending, start = "", 0
    for number, line in enumerate(text.splitlines(), 1):
        if not pending:
            start = number
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        line = pending + line
        pending = ""
        words = line.split()
        if words and not words[0].startswith("#"):
            yield start, words


class Reader:
    def __init__(self, name):
        self.name = name
        self.errors = []
        self.services = set()

    def fail(self, number, message):
        self.errors.append(f"{self.name}:{number}: {message}")

    def count(self, number, words, table):
        least, most = table[words[0]]
        given = len(words) - 1
        if given < least or (most is not None and given > most):
            bound = f"{least}" if least == most else \
                f"{least} or more" if most is None else f"{least} to {most}"
            self.fail(number, f"{words[0]} takes {bound} arguments, not {given}")
            return False
        return True

    def android_id(self, number, what, name):
        if name not in ANDROID_IDS and not re.fullmatch(r"vendor_\w+|oem_\d+", name):
            self.fail(number, f"{what} {name} is no Android ID")

    def service(self, number, words):
        if len(words) < 3:
            self.fail(number, "service takes a name and a path")
            return
        name, path = words[1], words[2]
        if not re.fullmatch(r"[\w.@:-]+", name):
            self.fail(number, f"service name {name} has characters init refuses")
        if name in self.services:
            self.fail(number, f"service {name} is declared twice")
        self.services.add(name)
        if not path.startswith("/"):
            self.fail(number, f"service {name} runs {path}, which is no absolute path")

    def trigger(self, number, words):
        parts = " ".join(words[1:]).split("&&")
        events = 0
        for part in (p.strip() for p in parts):
            if re.fullmatch(r"property:[\w.\-]+=\S+", part):
                continue
            if part in EVENT_TRIGGERS:
                events += 1
                continue
            self.fail(number, f"trigger {part or '(none)'} is neither an event nor property:NAME=VALUE")
        if events > 1:
            self.fail(number, "an action has at most one event trigger")

    def option(self, number, words):
        if words[0] not in SERVICE_OPTIONS:
            self.fail(number, f"{words[0]} is no service option")
            return
        if not self.count(number, words, SERVICE_OPTIONS):
            return
        option, arguments = words[0], words[1:]
        if option == "user":
            self.android_id(number, "user", arguments[0])
        elif option == "group":
            for group in arguments:
                self.android_id(number, "group", group)
        elif option == "capabilities":
            for capability in arguments:
                if capability not in CAPABILITIES:
                    self.fail(number, f"{capability} is no capability")
        elif option == "interface":
            if not HIDL_INTERFACE.fullmatch(arguments[0]):
                self.fail(number, f"{arguments[0]} is no package@major.minor::IInterface")
        elif option == "socket" and not MODE.fullmatch(arguments[2]):
            self.fail(number, f"socket mode {arguments[2]} is not octal")

    def command(self, number, words):
        if words[0] not in COMMANDS:
            self.fail(number, f"{words[0]} is no command")
            return
        if not self.count(number, words, COMMANDS):
            return
        if words[0] == "mkdir":
            path, rest = words[1], [w for w in words[2:] if "=" not in w]
            if not path.startswith("/"):
                self.fail(number, f"mkdir {path}: no absolute path")
            if len(rest) > 3:
                self.fail(number, "mkdir takes a mode, an owner and a group after the path")
            if rest and not MODE.fullmatch(rest[0]):
                self.fail(number, f"mkdir mode {rest[0]} is not octal")
            for what, name in zip(["owner", "group"], rest[1:]):
                self.android_id(number, what, name)
        elif words[0] == "chmod" and not MODE.fullmatch(words[1]):
            self.fail(number, f"chmod mode {words[1]} is not octal")
        elif words[0] == "chown":
            for what, name in zip(["owner", "group"], words[1:-1]):
                self.android_id(number, what, name)

    def read(self, text):
        section = None
        for number, words in logical_lines(text):
            keyword = words[0]
            if keyword == "service":
                section = "service"
                self.service(number, words)
            elif keyword == "on":
                section = "on"
                self.trigger(number, words)
            elif keyword == "import":
                section = None
                if len(words) != 2:
                    self.fail(number, "import takes one path")
            elif section == "service":
                self.option(number, words)
            elif section == "on":
                self.command(number, words)
            else:
                self.fail(number, f"{keyword} is outside any section")
        return self.errors


def check(name, text):
    return Reader(name).read(text)


# Faults put into a good script, each of which the reader must report: (what, old, new).
BROKEN = [
    ("an unknown option", "    class hal", "    clas hal"),
    ("a user that is no Android ID", "    user system", "    user panelsquire"),
    ("a group that is no Android ID", "    group system input", "    group system inputs"),
    ("a capability with its CAP_ prefix", "    class hal", "    class hal\n    capabilities CAP_SYS_NICE"),
    ("an interface without its version", "@1.0::IPanelSquire", "::IPanelSquire"),
    ("an interface without its instance", " PanelSquireService\n", "\n"),
    ("a setenv without its value", "setenv PANELSQUIRE_CONFIG_DIR /data/vendor/panelsquire/config",
     "setenv PANELSQUIRE_CONFIG_DIR"),
    ("a mode that is not octal", " 0770 system system", " 0778 system system"),
    ("an owner that is no Android ID", " 0770 system system", " 0770 sytem system"),
    ("a command in a service", "    class hal", "    class hal\n    mkdir /data/x"),
    ("an option in an action", "on post-fs-data", "on post-fs-data\n    oneshot"),
    ("an unknown trigger", "on post-fs-data", "on post_fs_data"),
    ("two event triggers", "on post-fs-data", "on post-fs-data && boot"),
    ("a relative binary path", " /vendor/bin/hw/", " vendor/bin/hw/"),
]


def self_test(name, text):
    failures = 0
    if check(name, text):
        print(f"FAIL {name} is refused before any fault is put in")
        return 1
    for what, old, new in BROKEN:
        if old not in text:
            failures += 1
            print(f"FAIL {name} has no {old.strip()!r} to put {what} in")
            continue
        errors = check(name, text.replace(old, new, 1))
        if errors:
            print(f"ok   {what}: {errors[0]}")
        else:
            failures += 1
            print(f"FAIL {what} is not reported")
    return failures


def main():
    args = sys.argv[1:]
    if args and args[0] == "--broken":
        with open(args[1], encoding="utf-8") as f:
            failures = self_test(args[1], f.read())
        return 1 if failures else 0
    failures = 0
    for path in args:
        with open(path, encoding="utf-8") as f:
            errors = check(path, f.read())
        for error in errors:
            print("FAIL " + error)
        if not errors:
            print(f"ok   {path} reads as init reads it")
        failures += len(errors)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
