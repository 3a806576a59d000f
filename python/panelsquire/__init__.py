"""PanelSquire in Python: recordings as NumPy arrays, built on the project's C++ libraries.

    import panelsquire
    rec = panelsquire.open("trace.rec")
    nodes = rec.frames(0, 100)     # (100, rows, columns), uint16 or int16 by data kind
    panelsquire.noise(rec)["sigma"]  # per node, as `panelsquire noise` measures it
    panelsquire.pipeline.run(rec, touchThreshold=300)["new_score"]   # a re-run
    panelsquire.sweep(["a.rec", "b.rec"], {"touchThreshold": "150:450:50"})

See docs/python.md.
"""

from . import pipeline
from .recording import Recording, RecordingError, open, segments_of
from .sweeping import SweepTable, sweep
from .tuning import TuningError, noise, snr

__all__ = ["Recording", "RecordingError", "SweepTable", "TuningError", "noise", "open",
           "pipeline", "segments_of", "snr", "sweep"]
