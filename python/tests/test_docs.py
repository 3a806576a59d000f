"""docs/python.md's examples run as written: its record commands against a service of the
test's own, then its Python blocks in order, in the recordings directory."""

import os
import re
import shlex
import subprocess
import sys

DOC = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python.md")


def blocks(language):
    with open(DOC) as f:
        return re.findall(r"^```%s\n(.*?)^```" % language, f.read(), re.S | re.M)


def test_the_examples_run_as_written(service):
    commands = [shlex.split(line) for block in blocks("sh") for line in block.splitlines()
                if line.startswith("panelsquire record ")]
    assert commands, "the page records nothing to read"
    for command in commands:
        service.cli(*command[1:])
    script = "\n".join(blocks("python"))
    assert "panelsquire.open" in script
    run = subprocess.run([sys.executable, "-c", script], cwd=service.recordings,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert "240 frames of 32 x 18 raw" in run.stdout
    for picture in ("heatmap.png", "node.png"):
        with open(os.path.join(service.recordings, picture), "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
