"""The touch pipeline re-run over a recording's raw frames, through the tuning library: the
numbers ``panelsquire retune --json`` gives."""

import json
import numbers
import os

from . import _native
from ._native import TuningError
from .recording import Recording, touch_array
from .tuning import load

__all__ = ["run", "FIXED_PARAMETERS"]

FIXED_PARAMETERS = tuple(_native.fixed_parameters())
_CONFIGURATION_FORMAT = "panelsquire-configuration"


def _configuration_of(config):
    """config as parameter values by name."""
    if isinstance(config, Recording):
        named = (config.config or {}).get("parameters")
        if named is None:
            raise TuningError("%s has no readable configuration" % config.segments[0])
        return named
    if isinstance(config, dict):
        return config
    path = os.fspath(config)
    with open(path) as f:
        try:
            saved = json.load(f)
        except ValueError as e:
            raise TuningError("%s is no configuration file: %s" % (path, e)) from None
    if not isinstance(saved, dict) or saved.get("format") != _CONFIGURATION_FORMAT or \
            not isinstance(saved.get("parameters"), dict):
        raise TuningError("%s is no configuration file of `panelsquire config save`" % path)
    return saved["parameters"]


def run(recording, config=None, **params):
    """Re-runs the touch pipeline over a raw recording with another configuration.

    The pipeline starts from the state each file of the recording began with and runs once
    with the recording's own configuration and once with the new one: the recording's
    configuration changed where ``config`` (a dict of parameter values by name, a
    configuration file that ``panelsquire config save`` wrote, or another ``Recording``)
    differs from it, then by ``params`` (``touchThreshold=300``). rows, columns,
    reportRateHz, scanFrequencyKhz, noiseLevel and noiseSeed shape the raw data
    (``FIXED_PARAMETERS``) and cannot change.

    Answers a dict:

    - ``recorded_configuration``, ``new_configuration``: the parameters of each run;
    - ``own_run_matches_recording``: the recorded configuration reproduced every touch slot;
    - ``has_truth``; ``recorded_score`` and ``new_score`` against the truth (None without):
      ``strokes``, ``detected``, ``missed``, ``ghosts``, ``id_switches``,
      ``latency_mean_frames``, ``latency_max_frames``, ``position_error_mean`` and
      ``position_error_p95`` (nodes), ``palm_strokes``, ``palm_rejected``, ``edge_rejected``;
    - ``gained``, ``lost``: touches of the new run the recording lacks, and the reverse;
      ``differing_frames``: the frame numbers whose touches differ;
    - ``touches``: the new run's touches, as ``Recording.touches`` holds the recorded ones
      (``frame`` index, ``id``, ``x``, ``y`` in nodes, ``strength``), and
      ``recorded_run_touches``, those of the run with the recording's own configuration.

    Raises ``TuningError`` with the library's reason for a recording that cannot be re-run
    (not raw frames, no starting state) or a parameter that cannot take the value.
    """
    loaded = load(recording)
    recorded = loaded.parameters
    changes = {}
    if config is not None:
        changes = {name: value for name, value in _configuration_of(config).items()
                   if recorded.get(name) != value}
    changes.update(params)
    for name, value in changes.items():
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TuningError("%s must be a whole number, not %r" % (name, value))
    result = _native.retune(loaded, {name: int(value) for name, value in changes.items()})
    result["touches"] = touch_array(result["touches"])
    result["recorded_run_touches"] = touch_array(result["recorded_run_touches"])
    return result
