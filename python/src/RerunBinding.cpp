/*
 * Copyright 2026 The PanelSquire Authors
 *
 * retune(recording, changes): the recording re-run with its own configuration and with the
 * changed one, compared as `panelsquire retune` compares them.
 */

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "TouchColumns.h"
#include "TuningBinding.h"

namespace py = pybind11;

namespace panelsquire {
namespace python {

namespace {

// The track as the recording's touches are handed over.
std::vector<FrameTouch> frameTouches(const tuning::TouchTrack& track) {
    std::vector<FrameTouch> touches;
    // The position in the track becomes the frame index, and a frame without touches adds no
    // entry: frames holding 2, 0 and 1 slots give entries for frames 0, 0 and 2.
    for (size_t index = 0; index < track.size(); ++index) {
        for (const recordingformat::TouchSlot& slot : track[index]) {
            touches.push_back(FrameTouch{index, slot});
        }
    }
    return touches;
}

// Does the whole comparison in the library, then copies its result into Python objects. Must be
// entered with the GIL held, since everything outside the inner block touches Python.
py::dict retune(const tuning::Recording& recording, const tuning::Parameters& changes,
                py::handle error) {
    tuning::RetuneResult r;
    std::string why;
    bool done;
    {
        // Other Python threads may run during the re-runs, so this block must use C++ data only.
        py::gil_scoped_release unlocked;
        done = tuning::retune(recording, changes, &r, &why);
    }
    // The GIL is held again here, as refuse needs; it throws, so r is read only after success.
    if (!done) refuse(error, why);
    py::dict d;
    d["recorded_configuration"] = parametersDict(r.recordedConfiguration);
    d["new_configuration"] = parametersDict(r.newConfiguration);
    d["own_run_matches_recording"] = r.ownRunMatchesRecording;
    d["has_truth"] = r.hasTruth;
    // None keeps a score that was not measured from being read as zeros. The cast gives both
    // branches one type.
    d["recorded_score"] = r.hasTruth ? py::object(scoreDict(r.recordedScore)) : py::none();
    d["new_score"] = r.hasTruth ? py::object(scoreDict(r.newScore)) : py::none();
    d["gained"] = r.difference.gained;
    d["lost"] = r.difference.lost;
    const auto& differing = r.difference.differingFrames;
    // The array owns its own memory, so the frames are copied out before r is destroyed on return.
    py::array_t<uint64_t> frames(static_cast<py::ssize_t>(differing.size()));
    std::copy(differing.begin(), differing.end(), frames.mutable_data());
    d["differing_frames"] = frames;
    d["touches"] = touchColumns(frameTouches(r.newRun));
    d["recorded_run_touches"] = touchColumns(frameTouches(r.recordedRun));
    return d;
}

}  // namespace

// shareOf in SweepBinding.cpp reads these same keys back, so a key renamed or dropped here must
// change there too.
py::dict scoreDict(const tuning::TruthScore& s) {
    py::dict d;
    d["strokes"] = s.strokes;
    d["detected"] = s.detected;
    d["missed"] = s.missed;
    d["ghosts"] = s.ghosts;
    d["id_switches"] = s.idSwitches;
    d["latency_mean_frames"] = s.latencyMeanFrames;
    d["latency_max_frames"] = s.latencyMaxFrames;
    d["position_error_mean"] = s.positionErrorMean;
    d["position_error_p95"] = s.positionErrorP95;
    d["palm_strokes"] = s.palmStrokes;
    d["palm_rejected"] = s.palmRejected;
    d["edge_rejected"] = s.edgeRejected;
    return d;
}

// The handle holds no reference of its own and is copied into the function below, so the exception
// type must outlive the module's functions.
void bindRerun(py::module_& m, py::handle error) {
    m.def(
            "retune",
            [error](const LoadedRecording& recording, const tuning::Parameters& changes) {
                return retune(*recording, changes, error);
            },
            py::arg("recording"), py::arg("changes"));
    m.def("fixed_parameters", [] { return tuning::kFixedParameters; });
}

}  // namespace python
}  // namespace panelsquire
