"""Sweeps of re-runs over a grid of parameters and a corpus of recordings, on this machine's
cores or on a Dask cluster, one task per (recording, point) pair: the table
``panelsquire sweep --json`` gives."""

import os

from . import _native
from .recording import Recording, segments_of
from .tuning import load_files

__all__ = ["sweep", "SweepTable"]


class SweepTable(list):
    """The points of a sweep in grid order (the last parameter varying fastest), one dict
    each: the swept parameters by name, ``ok`` (False with ``why`` when a recording refused
    the point), ``misses``, ``ghosts``, ``id_switches``, ``latency_mean_frames``,
    ``position_error_mean`` (nodes), ``strokes``, ``detected``, ``gained``, ``lost``,
    ``differing_frames`` and ``best``. Summed over the recordings; latency and position
    error are means weighted by detected strokes. Without truth in every recording, misses
    are the touches lost and ghosts those gained against the recorded ones.

    Also: ``best`` (the best point's index by ``objective``, None when no point is ok),
    ``objective``, ``has_truth`` and ``frames_rerun``.
    """

    def __init__(self, rows=(), best=None, objective="", has_truth=False, frames_rerun=0):
        super().__init__(rows)
        self.best = best
        self.objective = objective
        self.has_truth = has_truth
        self.frames_rerun = frames_rerun

    def __reduce__(self):
        return (SweepTable, (list(self), self.best, self.objective, self.has_truth,
                             self.frames_rerun))

    def to_pandas(self):
        """The table as a pandas DataFrame (pandas must be installed)."""
        import pandas
        return pandas.DataFrame(list(self))


def _axes(grid):
    """grid as the library's axes: NAME to "FROM:TO:STEP", (FROM, TO, STEP) with TO included
    as the client's --param takes it, or a range."""
    if not isinstance(grid, dict) or not grid:
        raise TypeError("grid maps parameter names to FROM:TO:STEP, (FROM, TO, STEP) or a range")
    axes = []
    for name, values in grid.items():
        if isinstance(values, range):
            if len(values) == 0:
                raise _native.TuningError("%s: the range is empty" % name)
            values = (values[0], values[-1], abs(values.step))
            if values[0] > values[1]:
                values = (values[1], values[0], values[2])
        if not isinstance(values, str):
            values = ":".join(str(v) for v in values)
        axes.append(_native.parse_sweep_axis("%s=%s" % (name, values)))
    return axes


def _plain(paths):
    """paths as a list of paths and lists of files, which pickle without their recordings."""
    if isinstance(paths, (str, Recording)) or hasattr(paths, "__fspath__"):
        paths = [paths]
    return [p.segments if isinstance(p, Recording) else
            [os.fspath(f) for f in p] if isinstance(p, (list, tuple)) else os.fspath(p)
            for p in paths]


def _recordings(paths):
    """Plain paths as recordings, each its files, grouped as the client's sweep groups its
    FILEs: dump files, rolling logs by name, one recording's files, and loose segments."""
    files = []
    for path in paths:
        files += segments_of(path)
    if not files:
        raise ValueError("no recording given")
    return _native.group_recordings(files)


def _fits(files, axes):
    """On a worker: whether the recording can be swept; its truth."""
    recording = load_files(files)
    try:
        _native.sweep_fits(recording, axes)
    except _native.TuningError as refused:
        return str(refused), recording.has_truth
    return None, recording.has_truth


def _share(files, values):
    """On a worker: the recording's part of the point."""
    return _native.sweep_share(load_files(files), values)


def _table(result, axes):
    names = [axis[0] for axis in axes]
    rows = []
    for index, point in enumerate(result["points"]):
        row = {name: point["values"][name] for name in names}
        row.update((key, value) for key, value in point.items() if key != "values")
        row["best"] = index == result["best"]
        rows.append(row)
    return SweepTable(rows, result["best"], result["objective"], result["has_truth"],
                      result["frames_rerun"])


def _on_cluster(client, paths, axes):
    points = _native.sweep_grid(axes)
    # The recordings are found and read where the tasks run: the client needs no copy.
    recordings = client.submit(_recordings, paths, pure=False).result()
    fits = client.gather([client.submit(_fits, files, axes, pure=False)
                          for files in recordings])
    for refusal, _ in fits:
        if refusal is not None:
            raise _native.TuningError(refusal)
    futures = [[client.submit(_share, files, values, pure=False) for files in recordings]
               for values in points]
    shares = client.gather(futures)
    has_truth = all(truth for _, truth in fits)
    return _native.sweep_table(points, shares, has_truth)


def sweep(paths, grid, client=None, jobs=0):
    """Re-runs every recording at every point of a grid of parameters and scores each point.

    paths: recordings as ``panelsquire.open`` takes them (a rolling log by its name or its
    segments), or Recordings. grid: parameter name to its values, as the client's
    ``--param NAME=FROM:TO:STEP`` takes them: ``"100:400:50"``, ``(100, 400, 50)`` (400
    included) or ``range(100, 401, 50)``.

    With a ``dask.distributed.Client``, every (recording, point) pair is a task on its
    cluster, and each worker reads the recordings by their paths: they must be the same
    paths on every worker (shared storage), and the workers must import this package.
    Without one, the sweep runs here on ``jobs`` threads (0: every core). Either way the
    table is the same: a ``SweepTable``. Raises ``TuningError`` with the library's reason for
    a recording that cannot be re-run or an axis it cannot take.
    """
    paths = _plain(paths)
    axes = _axes(grid)
    if client is None:
        result = _native.sweep(_recordings(paths), axes, jobs)
    else:
        result = _on_cluster(client, paths, axes)
    return _table(result, axes)
