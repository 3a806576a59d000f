"""Recordings as NumPy arrays, read through the C++ recording-format library."""

import os
import re

import numpy as np

from . import _native
from ._native import RecordingError

__all__ = ["Recording", "RecordingError", "open", "segments_of", "touch_array"]

TOUCH_DTYPE = np.dtype([("frame", np.int64), ("id", np.uint16), ("x", np.float64),
                        ("y", np.float64), ("strength", np.uint16)])
TRUTH_DTYPE = np.dtype([("frame", np.int64), ("id", np.uint16), ("kind", "U8"),
                        ("x", np.float64), ("y", np.float64), ("strength", np.uint16),
                        ("spread", np.float64)])
GAP_DTYPE = np.dtype([("index", np.int64), ("after", np.uint64), ("missing", np.uint64),
                      ("dropped", np.uint64)])

# Touch slot positions are 8.8 fixed point, in nodes.
_FIXED_POINT = 256.0


def touch_array(columns):
    """Touch slots as the native module hands them over (frame index, id, x, y, strength with
    positions in 1/256 node) as a structured array of TOUCH_DTYPE, positions in nodes."""
    touches = np.zeros(len(columns["frame"]), dtype=TOUCH_DTYPE)
    touches["frame"] = columns["frame"]
    touches["id"] = columns["id"]
    touches["x"] = columns["x"] / _FIXED_POINT
    touches["y"] = columns["y"] / _FIXED_POINT
    touches["strength"] = columns["strength"]
    return touches


def segments_of(path):
    """The files that make the recording called path, in reading order.

    A file that exists is a recording on its own (a dump file, or a single segment of a
    rolling log). Otherwise path names a rolling log by the name its segments share, and its
    segments ``path.000001``, ``path.000002``, ... are taken, oldest first. A list of paths
    must be one recording: a dump file, or segments of one rolling log in any order.
    """
    if isinstance(path, (list, tuple)):
        paths = [os.fspath(p) for p in path]
        if not paths:
            raise ValueError("no files given")
        groups = _native.group_recordings(paths)
        if len(groups) != 1:
            raise ValueError("the files are %d recordings, not one: %s"
                             % (len(groups), ", ".join(g[0] for g in groups)))
        return groups[0]
    path = os.fspath(path)
    if os.path.lexists(path):
        return [path]
    directory = os.path.dirname(path) or "."
    base = os.path.basename(path)
    pattern = re.compile(re.escape(base) + r"\.[0-9]{6,}$")
    try:
        names = sorted(n for n in os.listdir(directory) if pattern.match(n))
    except FileNotFoundError:
        names = []
    if not names:
        raise FileNotFoundError(2, "no such recording, nor rolling log segments of it", path)
    return _native.group_recordings([os.path.join(directory, n) for n in names])[0]


def open(path):
    """Opens a recording: a dump file, a rolling log (by its name or its segments' paths).

    Reads every packet once, keeping what describes the frames (numbers, times, touches,
    configuration) but not their nodes, which ``Recording.frames`` reads on request. Raises
    ``RecordingError`` with the library's reason for a file that is no whole recording (cut,
    hostile, or not one at all) and ``OSError`` for a file the system refuses.
    """
    return Recording(segments_of(path))


class Recording:
    """A recording opened with ``panelsquire.open``.

    Per-frame arrays are indexed like ``frames()``: index i is the i-th frame in the files,
    whatever its frame number. A recording can be pickled: it travels as its paths and is
    opened again where it is unpickled (so the files must be there too).
    """

    def __init__(self, segments):
        self._native = _native.NativeRecording(list(segments))
        self._touches = None
        self._truth = None
        self._gaps = None

    def __reduce__(self):
        return (Recording, (self.segments,))

    def __len__(self):
        return self._native.frame_count

    def __repr__(self):
        rows, columns = self.shape
        return "<panelsquire.Recording %s: %d frames of %d x %d %s>" % (
            self.segments[0], len(self), rows, columns, self.data_kind)

    @property
    def segments(self):
        """The files read, in order (one, or a rolling log's segments oldest first)."""
        return list(self._native.segments)

    @property
    def shape(self):
        """(rows, columns) of the panel."""
        return (self._native.rows, self._native.columns)

    @property
    def data_kind(self):
        """What the nodes hold: "raw", "baseline" or "delta" (raw minus baseline, signed)."""
        return self._native.data_kind

    @property
    def dtype(self):
        """The nodes' type in ``frames()``: int16 for deltas, uint16 for the other kinds."""
        return np.dtype(np.int16 if self.data_kind == "delta" else np.uint16)

    @property
    def rate_hz(self):
        """The report rate the recording was made at, in frames per second: as configured
        when the head says, else as measured (``measured_rate_hz``)."""
        metadata = self._native.metadata
        if metadata is not None and metadata["report_rate_hz"]:
            return float(metadata["report_rate_hz"])
        return self.measured_rate_hz

    @property
    def measured_rate_hz(self):
        """Frames per second from the frame numbers and times (gaps do not lower it); 0 with
        fewer than two frames."""
        return self._native.measured_rate_hz

    @property
    def metadata(self):
        """The log metadata of the configuration packet as a dict, or None when absent."""
        return self._native.metadata

    @property
    def parameter_block(self):
        """The controller's configuration block from the head, as bytes (empty if none)."""
        return self._native.parameter_block

    @property
    def config(self):
        """The configuration the recording was made with, or None without a configuration
        packet: a dict of ``parameters`` (name to value, as ``config show`` names them; None
        when the block cannot be read) and the controller's ``checksum`` of it, which each
        frame names in ``config_checksums``."""
        if not self._native.has_configuration:
            return None
        metadata = self._native.metadata
        return {"parameters": _native.name_parameter_block(self._native.parameter_block),
                "checksum": None if metadata is None else metadata["config_checksum"]}

    @property
    def frame_numbers(self):
        """Each frame's number (uint64), counted by the panel: a jump is a gap."""
        return self._native.numbers

    @property
    def timestamps_ns(self):
        """Each frame's time (uint64), CLOCK_MONOTONIC nanoseconds."""
        return self._native.timestamps_ns

    @property
    def dropped_before(self):
        """Each frame's cumulative count of frames the recording lost before it (uint32)."""
        return self._native.dropped

    @property
    def config_checksums(self):
        """Each frame's configuration checksum (uint32): which configuration made it."""
        return self._native.checksums

    @property
    def gaps(self):
        """Where the frame numbers jump, as a structured array: ``index`` of the frame after
        the gap, ``after`` the frame number before it, ``missing`` frames, and how many of
        those the logger ``dropped`` by its own count (the rest the panel never sent)."""
        if self._gaps is None:
            numbers = self.frame_numbers.astype(np.int64)
            dropped = self.dropped_before.astype(np.int64)
            at = np.nonzero(np.diff(numbers) > 1)[0]
            gaps = np.zeros(len(at), dtype=GAP_DTYPE)
            gaps["index"] = at + 1
            gaps["after"] = numbers[at]
            gaps["missing"] = numbers[at + 1] - numbers[at] - 1
            grown = dropped[at + 1] - dropped[at]
            gaps["dropped"] = np.where(grown >= 0, grown, dropped[at + 1])
            self._gaps = gaps
        return self._gaps

    @property
    def lost(self):
        """Frames the logger lost: the end packet's count, else the last frame's."""
        end = self._native.end
        if end is not None:
            return end["frames_dropped"]
        dropped = self.dropped_before
        return int(dropped[-1]) if len(dropped) else 0

    @property
    def write_errors(self):
        """Writes that failed, by the end packet; None when the recording has no end packet
        (a rotated segment, or a recording that never closed)."""
        end = self._native.end
        return None if end is None else end["write_errors"]

    @property
    def end(self):
        """The end packet as a dict (frames_written, frames_dropped, write_errors), or None."""
        return self._native.end

    @property
    def touches(self):
        """The touches the controller reported, one row per touch slot in use, as a
        structured array: ``frame`` index, ``id``, ``x`` (column) and ``y`` (row) in nodes,
        ``strength``. The touches of frame i are ``touches[touches["frame"] == i]``."""
        if self._touches is None:
            self._touches = touch_array(self._native.touches)
        return self._touches

    @property
    def truth(self):
        """What really touched an emulated panel, or None for a recording without truth
        packets (a real device's): one row per contact, as a structured array: ``frame``
        index, ``id``, ``kind`` ("finger", "palm", "weak"), ``x`` (column) and ``y`` (row) in
        nodes (a stroke may start beside the panel), ``strength`` in counts and ``spread``
        (the contact's sigma) in nodes."""
        if self._truth is None:
            columns = self._native.truth
            if columns is None:
                return None
            truth = np.zeros(len(columns["frame"]), dtype=TRUTH_DTYPE)
            for name in ("frame", "id", "strength"):
                truth[name] = columns[name]
            for name in ("x", "y", "spread"):
                truth[name] = columns[name] / _FIXED_POINT
            kinds = np.array(_native.TRUTH_KINDS + ("unknown",))
            truth["kind"] = kinds[np.minimum(columns["kind"], len(kinds) - 1)]
            self._truth = truth
        return self._truth

    @property
    def markers(self):
        """The texts clients marked the recording with, in order, as dicts: ``frame``, the
        index of the frame the marker precedes (-1 when none follows it in its file),
        ``frame_number`` as the marker names it, and ``text``."""
        return self._native.markers

    def frames(self, start=None, stop=None):
        """The nodes of frames [start, stop) as an array (n, rows, columns) of ``dtype``.

        start and stop index frames as a slice does (None, negative values, clipped to the
        recording). Only the frames asked for are read and held, so a recording larger than
        memory reads in slices. Raises ``RecordingError`` if the files changed on disk since
        the recording was opened.
        """
        first, last, _ = slice(start, stop).indices(len(self))
        return self._native.read(first, max(first, last))
