"""Recordings read into NumPy: node for node what the C++ reader reads, their summaries, and
files that are no whole recording."""

import os
import pickle
import random
import resource
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import panelsquire

CASES = {
    # name: fixture options, how to open it
    "raw with a gap and unknown packets": (
        dict(kind="raw", rows=8, columns=6, frames=40, gap_at=11, gap_size=4, gap_dropped=3,
             extra_packets=True), "path"),
    "delta with truth and markers": (
        dict(kind="delta", rows=5, columns=9, frames=30, truth=True, marker_every=7), "path"),
    "baseline": (dict(kind="baseline", rows=4, columns=4, frames=12), "path"),
    "rolling log by its name": (
        dict(kind="raw", rows=7, columns=3, frames=9, rolling=True, segments=3, truth=True,
             marker_every=4), "name"),
    "rolling log by its segments in any order": (
        dict(kind="delta", rows=6, columns=6, frames=5, rolling=True, segments=4), "segments"),
}


def open_case(write_recording, name):
    options, how = CASES[name]
    path = write_recording("case.rec", **options)
    if how == "segments":
        files = ["%s.%06d" % (path, n) for n in range(1, options["segments"] + 1)]
        random.Random(7).shuffle(files)
        return panelsquire.open(files), options
    return panelsquire.open(path), options


@pytest.mark.parametrize("name", sorted(CASES))
def test_frames_and_their_headers_equal_the_cpp_readers(write_recording, cpp_frames, name):
    rec, options = open_case(write_recording, name)
    rows, columns = options["rows"], options["columns"]
    cpp = cpp_frames(rec.segments, rows, columns)
    frames = options["frames"] * options.get("segments", 1)

    assert rec.shape == (rows, columns)
    assert rec.data_kind == options["kind"]
    nodes = rec.frames()
    assert nodes.shape == (frames, rows, columns)
    assert nodes.dtype == (np.int16 if options["kind"] == "delta" else np.uint16)
    np.testing.assert_array_equal(nodes.astype(np.int32), cpp.nodes)
    # Slices read on their own give the same nodes as the whole.
    for start, stop in [(0, 1), (3, frames - 2), (-4, None), (frames - 1, frames + 5)]:
        np.testing.assert_array_equal(rec.frames(start, stop), nodes[start:stop])
    assert rec.frames(5, 2).shape == (0, rows, columns)

    np.testing.assert_array_equal(rec.frame_numbers, cpp.numbers)
    np.testing.assert_array_equal(rec.timestamps_ns, cpp.timestamps)
    np.testing.assert_array_equal(rec.dropped_before, cpp.dropped)
    np.testing.assert_array_equal(rec.config_checksums, cpp.checksums)
    touches = rec.touches
    assert [(int(t["frame"]), int(t["id"]), int(t["x"] * 256), int(t["y"] * 256),
             int(t["strength"])) for t in touches] == cpp.touches

    assert [(m["frame_number"], m["text"]) for m in rec.markers] == cpp.markers
    for m in rec.markers:
        if m["frame"] >= 0:
            assert rec.frame_numbers[m["frame"]] == m["frame_number"]
    if not options.get("truth"):
        assert rec.truth is None
        return
    kinds = ["finger", "palm", "weak"]
    assert [(int(rec.frame_numbers[t["frame"]]), int(t["id"]), kinds.index(t["kind"]),
             int(t["x"] * 256), int(t["y"] * 256), int(t["strength"]), int(t["spread"] * 256))
            for t in rec.truth] == cpp.truth


def test_summary_of_a_dump_file_with_a_gap(write_recording):
    rec = panelsquire.open(write_recording(
        "gap.rec", frames=20, first_number=100, gap_at=5, gap_size=3, gap_dropped=2))
    assert len(rec) == 20
    assert rec.rate_hz == 120.0
    assert rec.measured_rate_hz == pytest.approx(120.0, rel=1e-3)
    assert rec.gaps.tolist() == [(5, 104, 3, 2)]
    assert rec.lost == 2
    assert rec.write_errors == 0
    assert rec.end == {"frames_written": 20, "frames_dropped": 2, "write_errors": 0}
    assert rec.metadata["rows"] == 8 and rec.metadata["data_kind"] == "raw"
    assert len(rec.parameter_block) == 60
    assert "20 frames of 8 x 6 raw" in repr(rec)


def test_a_recording_without_its_end_or_head(write_recording):
    cut = panelsquire.open(write_recording("cut.rec", frames=4, end=False, gap_at=2,
                                           gap_size=1, gap_dropped=1))
    assert cut.write_errors is None and cut.end is None
    assert cut.lost == 1  # the last frame's own count
    bare = panelsquire.open(write_recording("bare.rec", frames=3, configuration=False))
    assert bare.metadata is None and bare.parameter_block == b""
    assert bare.rate_hz == pytest.approx(120.0, rel=1e-3)  # measured
    head = panelsquire.open(write_recording("head.rec", frames=0, rows=5, columns=7,
                                            kind="delta"))
    assert head.shape == (5, 7) and head.data_kind == "delta"
    assert head.frames().shape == (0, 5, 7) and head.frames().dtype == np.int16


def test_a_recording_pickles_as_its_paths(write_recording):
    rec = panelsquire.open(write_recording("log.rec", rolling=True, segments=2, frames=3))
    again = pickle.loads(pickle.dumps(rec))
    assert again.segments == rec.segments
    np.testing.assert_array_equal(again.frames(), rec.frames())


def concatenate(tmp_path, name, *paths):
    out = tmp_path / name
    out.write_bytes(b"".join(open(p, "rb").read() for p in paths))
    return str(out)


def hostile_files(tmp_path, write_recording):
    good = write_recording("good.rec", frames=3)
    data = open(good, "rb").read()

    def file(name, content):
        (tmp_path / name).write_bytes(content)
        return str(tmp_path / name)

    length_word = bytearray(data)
    length_word[8:12] = (4).to_bytes(4, "little")
    second_word = bytearray(data)
    second_word[4] = 1
    claim = bytearray(data[:12])
    claim[8:12] = (0xFFFFFFF0).to_bytes(4, "little")
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    return [
        (file("empty.rec", b""), "is empty"),
        (file("cut.rec", data[:-7]), "the file ends inside a packet at byte"),
        (file("header.rec", data[:5]), "the file ends inside a packet header"),
        (file("length.rec", bytes(length_word)), "a packet is shorter than its header"),
        (file("second.rec", bytes(second_word)), "second word is not zero"),
        (file("claim.rec", bytes(claim) + b"x" * 100), "a packet is longer than its type allows"),
        (file("text.rec", b"no recording here, only some text." * 3),
         "not a recording"),
        (file("unknown.rec", (0x1234).to_bytes(4, "little") + bytes(4) +
              (16).to_bytes(4, "little") + bytes(4)),
         "holds no configuration packet and no frame"),
        (fifo, "not a regular file"),
        (str(tmp_path), "not a regular file"),
        (concatenate(tmp_path, "shape.rec", good,
                     write_recording("other.rec", frames=2, rows=9, first_number=200)),
         "the panel's shape changes at frame 200"),
        (concatenate(tmp_path, "kind.rec", good,
                     write_recording("delta.rec", frames=2, kind="delta", first_number=300)),
         "the data kind changes at frame 300"),
    ]


def test_hostile_and_broken_files_raise_with_the_readers_reason(tmp_path, write_recording):
    for path, reason in hostile_files(tmp_path, write_recording):
        with pytest.raises(panelsquire.RecordingError, match=reason.replace("'", ".")):
            panelsquire.open(path)
    assert panelsquire.RecordingError.__module__ == "panelsquire"
    with pytest.raises(FileNotFoundError):
        panelsquire.open(str(tmp_path / "missing.rec"))
    with pytest.raises(ValueError, match="2 recordings, not one"):
        panelsquire.open([write_recording("a.rec"), write_recording("b.rec")])


def test_frames_of_a_file_changed_since_it_was_opened_raise(write_recording):
    path = write_recording("changing.rec", frames=10)
    rec = panelsquire.open(path)
    os.truncate(path, 200)
    with pytest.raises(panelsquire.RecordingError, match="changed on disk"):
        rec.frames()


# Reads a large recording in slices in a fresh interpreter and reports its peak RSS growth;
# every slice is checked against the fixture's node pattern.
SLICING = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import panelsquire
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    rec = panelsquire.open(sys.argv[1])
    rows, columns = rec.shape
    r = np.arange(rows, dtype=np.int32)[:, None] * 104729
    c = np.arange(columns, dtype=np.int32)[None, :] * 1299709
    step = 250
    for start in range(0, len(rec), step):
        nodes = rec.frames(start, start + step)
        numbers = rec.frame_numbers[start:start + step].astype(np.int32)[:, None, None]
        expected = (numbers * 7919 + r + c) % 65536
        assert (nodes == expected).all(), start
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(len(rec), (after - before) * 1024)
""")


def test_slicing_a_large_recording_holds_only_the_slice(write_recording):
    path = write_recording("large.rec", rows=64, columns=64, frames=24000)
    size = os.path.getsize(path)
    assert size > 190 * 2**20
    out = subprocess.run([sys.executable, "-c", SLICING, path], check=True,
                         capture_output=True, text=True).stdout.split()
    frames, growth = int(out[0]), int(out[1])
    assert frames == 24000
    # A slice of 250 frames is 2 MiB, its check a few times that; the file is 200 MiB.
    assert growth < 32 * 2**20, "RSS grew by %d bytes reading %d in slices" % (growth, size)
