"""Shared fixtures: recordings written by recording_fixture, and what its C++ reader reads."""

import json
import os
import subprocess
import time

import numpy as np
import pytest

FIXTURE = os.environ.get("PANELSQUIRE_FIXTURE", "")


def run_fixture(*args):
    subprocess.run([FIXTURE] + [str(a) for a in args], check=True)


class CppFrames:
    """The frames of a recording as the C++ reader (readFrames) hands them over."""

    def __init__(self, nodes, lines, annotations):
        self.nodes = nodes
        # (frame number, text) and (frame number, id, kind, x, y, strength, spread).
        self.markers = [(int(a[1]), " ".join(a[2:])) for a in annotations if a[0] == "marker"]
        self.truth = [tuple(int(v) for v in a[1:]) for a in annotations if a[0] == "truth"]
        self.numbers = np.array([int(l[0]) for l in lines], dtype=np.uint64)
        self.timestamps = np.array([int(l[1]) for l in lines], dtype=np.uint64)
        self.dropped = np.array([int(l[2]) for l in lines], dtype=np.uint32)
        self.checksums = np.array([int(l[3]) for l in lines], dtype=np.uint32)
        # (frame index, id, x, y, strength) with x and y as stored, 8.8 fixed point.
        self.touches = [(i,) + tuple(int(v) for v in l[5 + 4 * t:9 + 4 * t])
                        for i, l in enumerate(lines) for t in range(int(l[4]))]


@pytest.fixture
def write_recording(tmp_path):
    """write_recording(name, rows=, columns=, kind=, frames=, ...) -> path of a dump file;
    rolling=True writes a rolling log's segments and answers their shared name."""

    def write(name, rolling=False, segments=3, **options):
        path = tmp_path / name
        args = ["rolling" if rolling else "write", path]
        for key, value in options.items():
            flag = "--" + key.replace("_", "-")
            if value is True:
                args.append(flag)
            elif value is False:
                args.append("--no-" + key.replace("_", "-"))
            else:
                args += [flag, value]
        if rolling:
            args += ["--segments", segments]
        run_fixture(*args)
        return str(path)

    return write


@pytest.fixture
def write_tapped(tmp_path):
    """write_tapped(name, segments=0, truth=True, **options) -> path of a raw recording that
    can be re-run: four taps (one weak, at 60% of --strength) with their truth, the touch
    slots the pipeline reported with the default configuration, and its state at the head of
    each file. segments > 0 writes a rolling log's segments and answers their shared name."""

    def write(name, segments=0, truth=True, **options):
        path = tmp_path / name
        args = ["taps", path, "--segments", segments] + ([] if truth else ["--no-truth"])
        for key, value in options.items():
            args += ["--" + key.replace("_", "-"), value]
        run_fixture(*args)
        return str(path)

    return write


def cli_json(*args):
    """The client's --json answer to args, whatever its exit status."""
    run = subprocess.run([os.environ["PANELSQUIRE_CLI"], "--json"] + [str(a) for a in args],
                         capture_output=True, text=True, timeout=120)
    return json.loads(run.stdout)


@pytest.fixture
def cpp_frames(tmp_path):
    """cpp_frames(files, rows, columns) -> CppFrames read by the C++ reader."""

    def read(files, rows, columns):
        out = tmp_path / "cpp-dump"
        run_fixture("dump", out, *files)
        nodes = np.fromfile(str(out) + ".nodes", dtype=np.int32).reshape(-1, rows, columns)
        with open(str(out) + ".frames") as f:
            lines = [line.split() for line in f]
        with open(str(out) + ".annotations") as f:
            annotations = [line.split() for line in f]
        return CppFrames(nodes, lines, annotations)

    return read


class Service:
    """panelsquire-service on private directories, and the CLI pointed at it."""

    def __init__(self, root):
        self.root = root
        self.sockets = os.path.join(root, "sockets")
        self.recordings = os.path.join(root, "recordings")
        config = os.path.join(root, "config")
        for d in (self.sockets, self.recordings, config):
            os.mkdir(d, 0o700)
        self.log = open(os.path.join(root, "service.log"), "w")
        self.process = subprocess.Popen(
            [os.environ["PANELSQUIRE_SERVICE"], "--socket-dir", self.sockets, "--recordings",
             self.recordings, "--config-dir", config, "--log-level", "1"],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while self.cli("packet-size", check=False).returncode != 0:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the service did not start: see " + self.log.name)
            time.sleep(0.05)

    def cli(self, *args, check=True, cwd=None):
        return subprocess.run([os.environ["PANELSQUIRE_CLI"], "--socket-dir", self.sockets] +
                              [str(a) for a in args], capture_output=True, text=True,
                              check=check, timeout=60, cwd=cwd)

    def record(self, name, *args):
        """Records into the recordings directory; answers the recording's path and the frames
        record says it wrote (a --frames limit may let a frame or two more in)."""
        done = self.cli("--json", "record", "--file", name, *args)
        return os.path.join(self.recordings, name), json.loads(done.stdout)["frames"]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


@pytest.fixture(scope="module")
def service(tmp_path_factory):
    running = Service(str(tmp_path_factory.mktemp("service")))
    yield running
    running.stop()
