"""noise() and snr() give the numbers `panelsquire noise --json` and `snr --json` give."""

import numpy as np
import pytest

import panelsquire
from conftest import cli_json


def nodes(listed):
    return [(n["row"], n["column"]) for n in listed]


@pytest.fixture
def pressed(write_recording):
    """Quiet frames, a finger pressing at node (2, 2) for frames 40..70, quiet again."""
    return write_recording("pressed.rec", rows=6, columns=5, frames=120, touched_from=40,
                           touched_to=70)


def test_noise_equals_the_clis(pressed):
    ours = panelsquire.noise(panelsquire.open(pressed))
    cli = cli_json("noise", pressed)
    assert cli["ok"]
    assert ours["basis"] == cli["basis"] == "touch slots"
    assert (ours["frames_used"], ours["frames_total"]) == (cli["framesUsed"], cli["framesTotal"])
    for key, cli_key in [("mean", "mean"), ("sigma", "sigma"), ("peak_to_peak", "peakToPeak")]:
        assert ours[key].shape == (6, 5)
        np.testing.assert_array_equal(ours[key].ravel(), cli[cli_key])
    for key, cli_key in [("median_sigma", "medianSigma"), ("worst_sigma", "worstSigma"),
                         ("worst_peak_to_peak", "worstPeakToPeak")]:
        assert ours[key] == cli[cli_key]
    assert ours["worst_nodes"] == nodes(cli["worstNodes"])


def test_snr_and_its_recommendation_equal_the_clis(pressed):
    ours = panelsquire.snr(pressed)
    cli = cli_json("snr", pressed)
    assert cli["ok"]
    assert [(t["id"], t["kind"], t["first_frame"], t["last_frame"], t["row"], t["column"],
             t["peak"], t["sigma"], t["snr"], t["snr_db"]) for t in ours["touches"]] == \
        [(t["id"], t["kind"], t["firstFrame"], t["lastFrame"], t["row"], t["column"],
          t["peak"], t["sigma"], t["snr"], t["snrDb"]) for t in cli["touches"]]
    assert len(ours["touches"]) == 1 and ours["touches"][0]["row"] == 2
    for key, cli_key in [("median_snr", "medianSnr"), ("worst_snr_db", "worstSnrDb")]:
        assert ours[key] == cli[cli_key]
    assert ours["noise"]["median_sigma"] == cli["noiseSigma"]
    assert ours["lowest_snr_nodes"] == nodes(cli["lowestSnrNodes"])
    lowest = [r * 5 + c for r, c in ours["lowest_snr_nodes"]]
    np.testing.assert_array_equal(ours["node_snr"].ravel()[lowest],
                                  [n["snr"] for n in cli["lowestSnrNodes"]])
    ours_r, cli_r = ours["recommendation"], cli["recommendation"]
    assert ours_r["ok"] == cli_r["ok"] and ours_r["rule"] == cli_r["rule"]
    if ours_r["ok"]:
        assert (ours_r["touch_threshold"], ours_r["release_threshold"]) == \
            (cli_r["touchThreshold"], cli_r["releaseThreshold"])
    else:
        assert ours_r["why"] == cli_r["why"]


def test_what_cannot_be_measured_raises_the_libraries_reason(write_recording, tmp_path):
    # Every frame touched: no quiet frame for the SNR, as the CLI refuses it too.
    busy = write_recording("busy.rec", frames=20, touched_from=0, touched_to=20)
    cli = cli_json("snr", busy)
    assert not cli["ok"]
    with pytest.raises(panelsquire.TuningError) as raised:
        panelsquire.snr(busy)
    assert str(raised.value) == cli["error"]
    broken = tmp_path / "broken.rec"
    broken.write_bytes(b"\x01\x00\x00\x00")
    with pytest.raises(panelsquire.RecordingError, match="not a recording"):
        panelsquire.noise(str(broken))
