"""Every debug command the emulated controller answers has its row, with its lowest access
level, in docs/controller.md's table of debug commands: a command missing there is one a
client cannot learn to use."""

import re
import sys

top = sys.argv[1]
with open(f"{top}/emulator/controller/DebugCommands.h") as f:
    levels = {name: int(value) for name, value in
              re.findall(r"constexpr unsigned int (kLevel\w+) = (\d+);", f.read())}
with open(f"{top}/emulator/controller/DebugCommands.cpp") as f:
    table = f.read().split("kDebugCommands[] = {", 1)[1].split("};", 1)[0]
commands = re.findall(r'\{"(\w+)", (kLevel\w+),', table)
with open(f"{top}/docs/controller.md") as f:
    section = f.read().split("## Debug commands", 1)[1].split("\n## ", 1)[0]
documented = dict(re.findall(r"^\| `(\w+)` \| (\d+) \|", section, re.M))

if not commands:
    sys.exit("no debug commands found in emulator/controller/DebugCommands.cpp")
faults = []
for name, level in commands:
    if name not in documented:
        faults.append(f"{name} has no row in docs/controller.md's debug commands")
    elif int(documented[name]) != levels[level]:
        faults.append(f"{name} needs level {levels[level]}, the docs say {documented[name]}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
