"""PanelSquire in Python: recordings as NumPy arrays, built on the project's C++ libraries.

    import panelsquire
    rec = panelsquire.open("trace.rec")
    nodes = rec.frames(0, 100)     # (100, rows, columns), uint16 or int16 by data kind
    panelsquire.noise(rec)["sigma"]  # per node, as `panelsquire noise` measures it

See docs/python.md.
"""

from .recording import Recording, RecordingError, open, segments_of
from .tuning import TuningError, noise, snr

__all__ = ["Recording", "RecordingError", "TuningError", "noise", "open", "segments_of", "snr"]
