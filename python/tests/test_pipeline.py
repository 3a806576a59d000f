"""pipeline.run re-runs a recording as `panelsquire retune --json` does, through the same
library: the same configurations, scores, differences and touches."""

import json

import numpy as np
import pytest

import panelsquire
from conftest import cli_json

SCORE_KEYS = [("strokes", "strokes"), ("detected", "detected"), ("missed", "missed"),
              ("ghosts", "ghosts"), ("id_switches", "idSwitches"),
              ("latency_mean_frames", "latencyMeanFrames"),
              ("latency_max_frames", "latencyMaxFrames"),
              ("position_error_mean", "positionErrorMean"),
              ("position_error_p95", "positionErrorP95"), ("palm_strokes", "palmStrokes"),
              ("palm_rejected", "palmRejected"), ("edge_rejected", "edgeRejected")]


def touches_by_number(rec, touches):
    """[(frame number, id, x, y, strength)] of a touch array."""
    numbers = rec.frame_numbers
    return [(int(numbers[t["frame"]]), int(t["id"]), float(t["x"]), float(t["y"]),
             int(t["strength"])) for t in touches]


def cli_touches(track):
    return [(f["frame"], t["id"], t["x"], t["y"], t["strength"])
            for f in track for t in f["touches"]]


def assert_equals_the_clis(rec, ours, cli):
    assert cli["ok"]
    assert ours["recorded_configuration"] == cli["recordedConfiguration"]
    assert ours["new_configuration"] == cli["newConfiguration"]
    assert ours["own_run_matches_recording"] == cli["ownRunMatchesRecording"]
    assert ours["has_truth"] == cli["hasTruth"]
    if ours["has_truth"]:
        for score, cli_score in [("recorded_score", "recordedScore"), ("new_score", "newScore")]:
            assert {k: ours[score][k] for k, _ in SCORE_KEYS} == \
                {k: cli[cli_score][c] for k, c in SCORE_KEYS}
    else:
        assert ours["new_score"] is None and "newScore" not in cli
    assert (ours["gained"], ours["lost"]) == (cli["gained"], cli["lost"])
    assert ours["differing_frames"].tolist() == cli["differingFrames"]
    assert touches_by_number(rec, ours["touches"]) == cli_touches(cli["newTouches"])


@pytest.mark.parametrize("segments,truth", [(0, True), (3, True), (0, False)])
def test_a_rerun_equals_the_clis(write_tapped, segments, truth):
    path = write_tapped("taps.rec", segments=segments, truth=truth)
    rec = panelsquire.open(path)
    for settings in [{}, {"touchThreshold": 300}, {"touchThreshold": 450, "maxTouches": 1}]:
        ours = panelsquire.pipeline.run(rec, **settings)
        cli = cli_json("retune", *rec.segments, "--set",
                       *["%s=%d" % item for item in settings.items()] or ["touchThreshold=200"])
        assert_equals_the_clis(rec, ours, cli)


def test_its_own_configuration_reproduces_every_recorded_touch(write_tapped):
    rec = panelsquire.open(write_tapped("roll.rec", segments=3))
    assert len(rec.segments) == 3
    same = panelsquire.pipeline.run(rec)
    assert same["own_run_matches_recording"] and same["gained"] == same["lost"] == 0
    assert len(same["differing_frames"]) == 0
    np.testing.assert_array_equal(same["recorded_run_touches"], rec.touches)
    np.testing.assert_array_equal(same["touches"], rec.touches)
    assert same["new_score"]["detected"] == same["new_score"]["strokes"] == 4


def test_a_threshold_above_the_weak_tap_misses_it(write_tapped):
    rec = panelsquire.open(write_tapped("taps.rec"))
    # Above the weak tap's 240 counts, below the others' 400.
    high = panelsquire.pipeline.run(rec, touchThreshold=300)
    assert high["new_configuration"]["touchThreshold"] == 300
    assert high["recorded_configuration"]["touchThreshold"] == 200
    assert (high["recorded_score"]["missed"], high["new_score"]["missed"]) == (0, 1)
    assert high["lost"] == 1 and high["gained"] == 0
    weak = rec.truth[rec.truth["kind"] == "weak"]
    assert set(high["differing_frames"].tolist()) >= set(rec.frame_numbers[weak["frame"]])
    assert not set(high["touches"]["frame"]) & set(weak["frame"])


def test_the_new_configuration_from_a_dict_a_file_or_a_recording(write_tapped, tmp_path):
    rec = panelsquire.open(write_tapped("taps.rec"))
    wanted = dict(rec.config["parameters"], touchThreshold=300, releaseThreshold=120)
    saved = tmp_path / "saved.json"
    saved.write_text(json.dumps({"format": "panelsquire-configuration", "version": 1,
                                 "parameters": wanted}))
    expected = panelsquire.pipeline.run(rec, touchThreshold=300, releaseThreshold=120)
    for config in (wanted, str(saved), saved):
        got = panelsquire.pipeline.run(rec, config)
        assert got["new_configuration"] == expected["new_configuration"] == wanted
        np.testing.assert_array_equal(got["touches"], expected["touches"])
    # NumPy's integers are whole numbers too (a value taken from an array, say).
    np.testing.assert_array_equal(panelsquire.pipeline.run(
        rec, touchThreshold=np.int64(300), releaseThreshold=np.uint16(120))["touches"],
        expected["touches"])
    # params go on top of config; a recording's own configuration changes nothing.
    assert panelsquire.pipeline.run(rec, wanted, touchThreshold=250)[
        "new_configuration"]["touchThreshold"] == 250
    assert len(panelsquire.pipeline.run(rec, rec)["differing_frames"]) == 0


def test_what_cannot_be_rerun_raises_the_libraries_reason(write_tapped, write_recording,
                                                         tmp_path):
    taps = write_tapped("taps.rec")
    delta = write_recording("delta.rec", kind="delta")
    stateless = write_recording("stateless.rec")
    not_saved = tmp_path / "map.json"
    not_saved.write_text(json.dumps({"touchThreshold": 300}))
    cases = [
        (taps, {"noiseLevel": 4}, "noiseLevel shapes the raw data"),
        (taps, {"touchThreshold": 5000}, "touchThreshold 5000 is outside 20..4000"),
        (taps, {"fingerSize": 3}, "no parameter fingerSize"),
        (taps, {"touchThreshold": 100}, "releaseThreshold exceeds touchThreshold"),
        (taps, {"touchThreshold": 2.5}, "touchThreshold must be a whole number"),
        (delta, {}, "only raw frames can be re-run"),
        (stateless, {}, "no pipeline state"),
    ]
    for path, settings, says in cases:
        with pytest.raises(panelsquire.TuningError, match=says):
            panelsquire.pipeline.run(path, **settings)
        cli = cli_json("retune", path, "--set",
                       *["%s=%s" % item for item in settings.items()] or ["touchThreshold=200"])
        if "whole number" not in says:
            assert not cli["ok"] and says in cli["error"]
    with pytest.raises(panelsquire.TuningError, match="no configuration file"):
        panelsquire.pipeline.run(taps, str(not_saved))
