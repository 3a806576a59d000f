#!/usr/bin/env python3
"""Times reading a whole recording into NumPy against the C++ reader on the same file.

usage: bench_read.py --fixture PATH/recording_fixture --out RESULT.json [--dir DIR]

For each panel shape, writes a recording of about 100 MiB with the recording format's writer
(recording_fixture), then takes the median of several runs of panelsquire.open(path).frames()
(the index walk included) and of two C++ baselines: the C++ reader (readFrames) gathering
every frame's nodes into one array allocated as NumPy allocates it, the same work, against
which the aim stands; and readFrames alone, every frame decoded and dropped, which shows what
filling an array of the whole recording costs beside. The file is read once first, so every
run reads from the page cache. The result is Google Benchmark's JSON shape, so
scripts/bench_table.py prints it with the other benchmarks.
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

import panelsquire

SHAPES = [(32, 18), (64, 64)]
TARGET_BYTES = 100 << 20
RUNS = 5


def python_seconds(path):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        frames = panelsquire.open(path).frames()
        times.append(time.perf_counter() - start)
        del frames
    return statistics.median(times)


def cpp_seconds(fixture, path, *mode):
    return float(subprocess.run([fixture, "time", path, "--repeat", str(RUNS), *mode],
                                check=True, capture_output=True, text=True).stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--dir", default=None)
    args = parser.parse_args()
    runs = []
    with tempfile.TemporaryDirectory(dir=args.dir) as directory:
        for rows, columns in SHAPES:
            path = os.path.join(directory, "bench.rec")
            frames = TARGET_BYTES // (2 * rows * columns + 128)
            subprocess.run([args.fixture, "write", path, "--rows", str(rows), "--columns",
                            str(columns), "--frames", str(frames)], check=True)
            with open(path, "rb") as f:
                while f.read(1 << 24):
                    pass
            cpp = cpp_seconds(args.fixture, path)
            cpp_array = cpp_seconds(args.fixture, path, "--into-array")
            python = python_seconds(path)
            name = "BM_WholeRecordingIntoNumPy/rows:%d/columns:%d" % (rows, columns)
            runs.append({"name": name, "run_name": name, "run_type": "iteration",
                         "frames": frames, "bytes": os.path.getsize(path),
                         "python_s": python, "cpp_array_s": cpp_array, "cpp_s": cpp,
                         "ratio": python / cpp_array, "ratio_to_walk": python / cpp})
            os.unlink(path)
    with open(args.out, "w") as f:
        json.dump({"context": {}, "benchmarks": runs}, f, indent=1)
    for run in runs:
        print("%s: %.3f s in Python, %.3f s in C++ into one array (ratio %.2f), "
              "%.3f s in C++ decoding alone (ratio %.2f)" %
              (run["name"], run["python_s"], run["cpp_array_s"], run["ratio"], run["cpp_s"],
               run["ratio_to_walk"]))


if __name__ == "__main__":
    main()
