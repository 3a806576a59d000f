"""docs/python.md's examples run as written: its client commands against a service of the
test's own, from the checkout's top directory, then its Python blocks in order, in the
recordings directory. The matplotlib block runs only where matplotlib imports, as the page
says."""

import importlib.util
import os
import re
import shlex
import subprocess
import sys

TOP = os.path.join(os.path.dirname(__file__), "..", "..")
DOC = os.path.join(TOP, "docs", "python.md")


def blocks(language):
    with open(DOC) as f:
        return re.findall(r"^```%s\n(.*?)^```" % language, f.read(), re.S | re.M)


def test_the_examples_run_as_written(service):
    commands = [shlex.split(line) for block in blocks("sh") for line in block.splitlines()
                if line.startswith("panelsquire ")]
    assert any(c[1] == "record" for c in commands), "the page records nothing to read"
    for command in commands:
        service.cli(*command[1:], cwd=TOP)
    python = blocks("python")
    drawing = [b for b in python if "import matplotlib" in b]
    assert len(drawing) == 1, "the page draws its pictures in one block"
    pictures = importlib.util.find_spec("matplotlib") is not None
    if not pictures:
        print("matplotlib is not installed: the block that draws the pictures is skipped")
        python = [b for b in python if b not in drawing]
    script = "\n".join(python)
    assert "panelsquire.open" in script and "panelsquire.sweep" in script
    # As a file, the way a reader runs what they copied: a cluster of processes starts its
    # workers by importing the script's main module again, which "-c" would hide.
    path = os.path.join(service.recordings, "python_md_examples.py")
    with open(path, "w") as f:
        f.write(script)
    run = subprocess.run([sys.executable, path], cwd=service.recordings,
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    # --frames 240 may let a frame or two more in.
    shown = re.search(r"trace\.rec: (\d+) frames of 32 x 18 raw", run.stdout)
    assert shown and 240 <= int(shown.group(1)) <= 250, run.stdout
    assert "own configuration reproduces the recording: True" in run.stdout
    # A threshold above the weak taps' 300 counts misses them; one may already be down when
    # the recording starts, and a re-run goes on from the touches the recording began with.
    assert re.search(r"missed 0 -> [12] of 4 strokes", run.stdout), run.stdout
    for picture in ("heatmap.png", "node.png") if pictures else ():
        with open(os.path.join(service.recordings, picture), "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
