"""sweep() gives the table `panelsquire sweep --json` gives, run here or as one task per
(recording, point) on a real Dask cluster of two worker processes."""

import builtins
import os

import pytest

import panelsquire
from conftest import cli_json

distributed = pytest.importorskip("distributed")

POINT_KEYS = [("ok", "ok"), ("misses", "misses"), ("ghosts", "ghosts"),
              ("id_switches", "idSwitches"), ("latency_mean_frames", "latencyMeanFrames"),
              ("position_error_mean", "positionErrorMean"), ("strokes", "strokes"),
              ("detected", "detected"), ("gained", "gained"), ("lost", "lost"),
              ("differing_frames", "differingFrames")]

# 100 is below the recorded releaseThreshold of 150: a point every recording refuses.
GRID = {"touchThreshold": "100:450:50", "maxTouches": (1, 2, 1)}


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as connected:
        yield connected


@pytest.fixture
def corpus(write_tapped):
    """A dump file with truth, a rolling log with truth, and one without truth."""
    return [write_tapped("a.rec"), write_tapped("b.rec", segments=3, strength=500),
            write_tapped("c.rec", truth=False, noise_seed=7)]


def assert_equals_the_clis(table, cli, names):
    assert cli["ok"]
    assert len(table) == len(cli["points"])
    for row, point in zip(table, cli["points"]):
        assert {n: row[n] for n in names} == point["values"]
        assert {k: row[k] for k, _ in POINT_KEYS} == {k: point[c] for k, c in POINT_KEYS}
        assert row["why"] == point.get("why")
    assert table.best == cli.get("bestIndex")
    assert (table.objective, table.has_truth, table.frames_rerun) == \
        (cli["objective"], cli["hasTruth"], cli["framesRerun"])


def cli_sweep(recordings, grid):
    params = []
    for name, values in grid.items():
        text = values if isinstance(values, str) else ":".join(map(str, values))
        params += ["--param", "%s=%s" % (name, text)]
    files = [f for r in recordings for f in panelsquire.open(r).segments]
    return cli_json("sweep", *files, *params)


def test_a_local_sweep_and_a_dask_sweep_equal_the_clis(corpus, client):
    local = panelsquire.sweep(corpus, GRID)
    on_cluster = panelsquire.sweep(corpus, GRID, client=client)
    assert on_cluster == local
    assert (on_cluster.best, on_cluster.frames_rerun, on_cluster.has_truth) == \
        (local.best, local.frames_rerun, local.has_truth)
    assert_equals_the_clis(local, cli_sweep(corpus, GRID), list(GRID))
    # The grid in order, the last axis fastest, and what the points say of the taps.
    assert [(r["touchThreshold"], r["maxTouches"]) for r in local][:3] == \
        [(100, 1), (100, 2), (150, 1)]
    refused = [r for r in local if not r["ok"]]
    assert [r["touchThreshold"] for r in refused] == [100, 100]
    assert "releaseThreshold exceeds touchThreshold" in refused[0]["why"]
    best = local[local.best]
    assert best["best"] and best["misses"] == 0 and sum(r["best"] for r in local) == 1
    assert any(r["ok"] and r["misses"] > 0 for r in local)


def test_on_a_cluster_only_the_workers_read_the_recordings(corpus, client, monkeypatch):
    local = panelsquire.sweep(corpus, {"touchThreshold": "150:450:100"})
    where = os.path.dirname(corpus[0])

    def refuse_here(call):
        def guarded(path, *args, **kwargs):
            if os.fspath(path).startswith(where):
                raise PermissionError(13, "the client may not read the recordings", path)
            return call(path, *args, **kwargs)
        return guarded

    for module, name in [(os, "stat"), (os, "listdir"), (os.path, "lexists"),
                         (builtins, "open")]:
        monkeypatch.setattr(module, name, refuse_here(getattr(module, name)))
    with pytest.raises(PermissionError):
        panelsquire.sweep(corpus, {"touchThreshold": "150:450:100"})
    assert panelsquire.sweep(corpus, {"touchThreshold": "150:450:100"}, client=client) == local


def test_one_recording_with_truth_finds_the_thresholds_that_detect_every_tap(write_tapped,
                                                                              client):
    path = write_tapped("one.rec")
    grid = {"touchThreshold": range(150, 451, 50)}
    table = panelsquire.sweep(path, grid)
    assert table == panelsquire.sweep([panelsquire.open(path)], grid, client=client)
    assert_equals_the_clis(table, cli_sweep([path], {"touchThreshold": "150:450:50"}),
                           ["touchThreshold"])
    # The weak tap peaks at 240 counts and the noise's few counts, the others at 400.
    assert [r["touchThreshold"] for r in table if r["misses"] == 0] == [150, 200, 250]
    assert [r["misses"] for r in table if r["touchThreshold"] in (300, 350, 400)] == [1, 1, 1]


def test_what_cannot_be_swept_raises_the_libraries_reason_here_and_on_dask(
        corpus, write_recording, client):
    delta = write_recording("delta.rec", kind="delta")
    cases = [
        (corpus + [delta], {"touchThreshold": "150:300:50"}, "only raw frames can be re-run"),
        (corpus, {"noiseLevel": "2:8:2"}, "noiseLevel shapes the raw data"),
        (corpus, {"touchThreshold": "150:5000:50"}, "touchThreshold 5000 is outside"),
        (corpus, {"touchThreshold": "300:150:50"}, "FROM at most TO"),
        (corpus, {"touchThreshold": "0:100000000:1"}, "the grid has more than"),
    ]
    for recordings, grid, says in cases:
        with pytest.raises(panelsquire.TuningError, match=says):
            panelsquire.sweep(recordings, grid)
        with pytest.raises(panelsquire.TuningError, match=says):
            panelsquire.sweep(recordings, grid, client=client)
        cli = cli_sweep(recordings, grid)
        assert not cli["ok"] and says in cli["error"]
