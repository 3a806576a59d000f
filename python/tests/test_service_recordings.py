"""Recordings the service made, read in Python, node for node as the C++ reader reads them."""

import glob

import numpy as np
import pytest

import panelsquire


@pytest.mark.parametrize("kind", ["raw", "delta"])
def test_a_dump_file_of_the_service(service, cpp_frames, kind):
    path, written = service.record(kind + ".rec", "--output", 0, "--frames", 60, "--data", kind)
    rec = panelsquire.open(path)
    assert written >= 60 and len(rec) == written and rec.data_kind == kind
    assert rec.rate_hz == 120.0 and rec.write_errors == 0 and rec.lost == 0
    cpp = cpp_frames(rec.segments, *rec.shape)
    np.testing.assert_array_equal(rec.frames().astype(np.int32), cpp.nodes)
    np.testing.assert_array_equal(rec.frame_numbers, cpp.numbers)
    assert len(rec.touches) == len(cpp.touches) > 0
    if kind == "delta":
        assert rec.frames().dtype == np.int16 and rec.frames().min() < 0
    # Every frame packet of this recording carries the checksum its head names.
    assert set(rec.config_checksums.tolist()) == {rec.metadata["config_checksum"]}


def test_a_rolling_log_of_the_service(service, cpp_frames):
    # Small enough that the log rotates: the oldest segments are gone.
    base, written = service.record("roll.rec", "--output", 2, "--rolling-size", 65536,
                                   "--frames", 150)
    segments = sorted(glob.glob(base + ".*"))
    assert len(segments) > 1 and not segments[0].endswith(".000001")
    rec = panelsquire.open(base)
    assert rec.segments == segments
    cpp = cpp_frames(segments, *rec.shape)
    np.testing.assert_array_equal(rec.frames().astype(np.int32), cpp.nodes)
    np.testing.assert_array_equal(rec.timestamps_ns, cpp.timestamps)
    assert rec.frame_numbers[-1] - rec.frame_numbers[0] == len(rec) - 1
    assert written >= 150 and rec.end["frames_written"] == written
