"""Tuning figures of a recording, from the project's tuning analysis library: the same numbers
as ``panelsquire noise --json`` and ``panelsquire snr --json``."""

import functools
import os

from . import _native
from ._native import TuningError
from .recording import Recording, open

__all__ = ["TuningError", "noise", "snr"]


def segments(recording):
    """The files of a Recording or of what ``panelsquire.open`` takes. Opened here first, so
    that a file that is no recording raises as open() raises it."""
    if not isinstance(recording, Recording):
        recording = open(recording)
    return recording.segments


@functools.lru_cache(maxsize=2)
def _load_files(files):
    return _native.LoadedRecording(list(path for path, _, _ in files))


def load(recording):
    """The recording read whole by the tuning library."""
    return load_files(segments(recording))


def load_files(files):
    """The recording of these files (one recording's, in reading order) read whole by the
    tuning library. The last two are kept while their files stay as they were, so the tasks
    of a sweep that meet the same recording read it once."""
    stamped = []
    for path in files:
        st = os.stat(path)
        stamped.append((path, st.st_size, st.st_mtime_ns))
    return _load_files(tuple(stamped))


def noise(recording):
    """The untouched panel's noise, node by node.

    recording is a ``Recording`` or what ``panelsquire.open`` takes. Over the frames with no
    touch (by the truth where the recording has any, else by its touch slots, leaving a few
    frames either side of a touch out; every frame when none is untouched, as ``basis``
    says), answers a dict: ``mean``, ``sigma`` and ``peak_to_peak`` as (rows, columns) arrays
    in counts, ``median_sigma``, ``worst_sigma``, ``worst_peak_to_peak``, ``worst_nodes``
    ((row, column), highest sigma first), ``basis``, ``frames_used`` and ``frames_total``.
    Raises ``TuningError`` with the library's reason when it cannot measure.
    """
    return _native.noise(load(recording))


def snr(recording):
    """Each touch's signal against the noise, and the thresholds recommended from them.

    Answers a dict: ``noise`` (as ``noise()`` answers it); ``touches``, one dict per touch
    (matched to truth where there is truth: ``kind`` then says finger or weak, else
    "recorded") with its ``peak`` at the node ``row``, ``column``, that node's ``sigma``,
    ``snr`` and ``snr_db``; ``median_snr``, ``worst_snr`` (and ``_db``); ``node_snr`` as a
    (rows, columns) array; ``lowest_snr_nodes``; and ``recommendation``: ``ok`` with
    ``touch_threshold`` and ``release_threshold``, or ``why`` not, and the ``rule`` applied.
    Raises ``TuningError`` with the library's reason when it cannot measure.
    """
    return _native.snr(load(recording))
