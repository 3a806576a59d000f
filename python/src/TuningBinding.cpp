/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "TuningBinding.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <tuning/TuningAnalysis.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace panelsquire {
namespace python {

namespace {

// Loads a recording into a shared object and turns the tuning library's findings on it into Python
// dicts, lists and arrays. Loading and measuring run with the GIL released and write to C++
// locals; the lock is back before a refusal is raised or a dict is built. The loaded object is
// then passed to noise, snr and the functions bound by bindRerun and bindSweep. parametersDict and
// refuse also serve those other bindings.
LoadedRecording load(const std::vector<std::string>& segments, py::handle error) {
    auto recording = std::make_shared<tuning::Recording>();
    std::string why;
    bool loaded;
    {
        py::gil_scoped_release unlocked;
        loaded = tuning::loadRecording(segments, recording.get(), &why);
    }
    // refuse throws, and the half-loaded recording is freed with its only pointer.
    if (!loaded) refuse(error, why);
    return recording;
}

// Builds a rows x columns array from a flat, row-major run of values. The array is sized by its
// shape alone and starts uninitialised, so count must equal rows x columns for each cell to be
// written exactly once.
template <typename Field>
py::array_t<double> nodeMap(uint16_t rows, uint16_t columns, size_t count, Field field) {
    py::array_t<double> map({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
    double* out = map.mutable_data();
    for (size_t i = 0; i < count; ++i) out[i] = field(i);
    return map;
}

// Turns flat node indexes into (row, column) pairs: with 20 columns, node 47 becomes (2, 7).
// columns must not be 0 unless nodes is empty.
py::list nodeList(uint16_t columns, const std::vector<size_t>& nodes) {
    py::list list;
    for (size_t node : nodes) list.append(py::make_tuple(node / columns, node % columns));
    return list;
}

// Serves both noise and the "noise" entry of snr, so a change of keys shows in both.
py::dict noiseDict(const tuning::NoiseReport& n) {
    py::dict d;
    d["rows"] = n.rows;
    d["columns"] = n.columns;
    d["data_kind"] = recordingformat::dataKindName(n.kind);
    d["basis"] = tuning::quietBasisName(n.basis);
    d["frames_used"] = n.framesUsed;
    d["frames_total"] = n.framesTotal;
    const size_t count = n.nodes.size();
    // The lambdas capture by reference, which holds because nodeMap calls them before it returns.
    d["mean"] = nodeMap(n.rows, n.columns, count, [&](size_t i) { return n.nodes[i].mean; });
    d["sigma"] = nodeMap(n.rows, n.columns, count, [&](size_t i) { return n.nodes[i].sigma; });
    d["peak_to_peak"] =
            nodeMap(n.rows, n.columns, count, [&](size_t i) { return n.nodes[i].peakToPeak; });
    d["median_sigma"] = n.medianSigma;
    d["worst_sigma"] = n.worstSigma;
    d["worst_peak_to_peak"] = n.worstPeakToPeak;
    d["worst_nodes"] = nodeList(n.columns, n.worstNodes);
    return d;
}

// kind is read only for a touch that comes from truth; others get the fixed word.
const char* signalKind(const tuning::TouchSignal& t) {
    return t.fromTruth ? recordingformat::truthKindName(t.kind) : "recorded";
}

py::dict touchSignal(const tuning::TouchSignal& t) {
    py::dict d;
    d["id"] = t.id;
    d["kind"] = signalKind(t);
    d["first_frame"] = t.firstFrame;
    d["last_frame"] = t.lastFrame;
    d["row"] = t.row;
    d["column"] = t.column;
    d["truth_strength"] = t.fromTruth ? py::object(py::float_(t.truthStrength)) : py::none();
    d["peak"] = t.peak;
    d["sigma"] = t.sigma;
    d["snr"] = t.snr;
    d["snr_db"] = t.snrDb;
    return d;
}

// A refused recommendation is no error: the dict then holds just ok, rule and why, so callers must
// check ok before reading a threshold.
py::dict recommendationDict(const tuning::Recommendation& r) {
    py::dict d;
    d["ok"] = r.ok;
    d["rule"] = tuning::kRecommendationRule;
    if (!r.ok) {
        d["why"] = r.why;
        return d;
    }
    d["touch_threshold"] = r.touchThreshold;
    d["release_threshold"] = r.releaseThreshold;
    d["weakest_peak"] = r.weakestPeak;
    d["noise_peak_to_peak"] = r.noisePeakToPeak;
    d["noise_sigma"] = r.noiseSigma;
    d["threshold_sigma"] = r.thresholdSigma;
    d["release_sigma"] = r.releaseSigma;
    d["touch_margin_sigma"] = r.touchMarginSigma;
    return d;
}

py::dict noise(const tuning::Recording& recording, py::handle error) {
    tuning::NoiseReport report;
    std::string why;
    bool measured;
    {
        py::gil_scoped_release unlocked;
        // Writes only to report and why, both plain C++ objects, since the GIL is not held here.
        measured = tuning::measureNoise(recording, &report, &why);
    }
    if (!measured) refuse(error, why);
    return noiseDict(report);
}

py::dict snr(const tuning::Recording& recording, py::handle error) {
    tuning::SnrReport report;
    tuning::Recommendation recommendation;
    std::string why;
    bool measured;
    {
        py::gil_scoped_release unlocked;
        measured = tuning::measureSnr(recording, &report, &why);
        // Derived only from a report that was filled; after a failure, refuse throws before the
        // empty recommendation could be used.
        if (measured) recommendation = tuning::recommendThresholds(report);
    }
    if (!measured) refuse(error, why);
    py::dict d;
    d["noise"] = noiseDict(report.noise);
    py::list touches;
    for (const tuning::TouchSignal& t : report.touches) touches.append(touchSignal(t));
    d["touches"] = touches;
    d["median_snr"] = report.medianSnr;
    d["median_snr_db"] = report.medianSnrDb;
    d["worst_snr"] = report.worstSnr;
    d["worst_snr_db"] = report.worstSnrDb;
    const tuning::NoiseReport& n = report.noise;
    // The shape comes from the noise report, so nodeSnr must hold one value for each of its nodes.
    d["node_snr"] = nodeMap(n.rows, n.columns, report.nodeSnr.size(),
                            [&](size_t i) { return report.nodeSnr[i]; });
    d["lowest_snr_nodes"] = nodeList(n.columns, report.lowestSnrNodes);
    d["recommendation"] = recommendationDict(recommendation);
    return d;
}

}  // namespace

// Sets the Python error first, because error_already_set picks up the error pending in the
// interpreter. The text is copied into a Python string, so why need not outlive the call.
[[noreturn]] void refuse(py::handle error, const std::string& why) {
    PyErr_SetString(error.ptr(), why.c_str());
    throw py::error_already_set();
}

py::dict parametersDict(const tuning::Parameters& parameters) {
    py::dict d;
    for (const auto& [name, value] : parameters) d[py::str(name)] = value;
    return d;
}

void bindTuning(py::module_& m, py::handle error) {
    // The holder must be the shared_ptr type LoadedRecording names, as the bound functions take
    // that pointer as their argument.
    py::class_<tuning::Recording, LoadedRecording>(m, "LoadedRecording")
            .def(py::init([error](const std::vector<std::string>& segments) {
                     return load(segments, error);
                 }),
                 py::arg("segments"))
            .def_property_readonly("segments", [](const tuning::Recording& r) { return r.files; })
            .def_property_readonly("frame_count",
                                   [](const tuning::Recording& r) { return r.frames.size(); })
            .def_property_readonly("has_truth",
                                   [](const tuning::Recording& r) { return r.hasTruth; })
            .def_property_readonly("parameters", [](const tuning::Recording& r) {
                return parametersDict(r.parameters);
            });
    m.def(
            "noise", [error](const LoadedRecording& recording) { return noise(*recording, error); },
            py::arg("recording"));
    m.def(
            "snr", [error](const LoadedRecording& recording) { return snr(*recording, error); },
            py::arg("recording"));
    m.def(
            "name_parameter_block",
            [](const py::bytes& block) -> py::object {
                const std::string bytes = block;
                tuning::Parameters parameters;
                // The bytes are copied into the container the library takes. A block it does not
                // recognise gives None instead of raising TuningError.
                if (!tuning::nameParameterBlock({bytes.begin(), bytes.end()}, &parameters)) {
                    return py::none();
                }
                return parametersDict(parameters);
            },
            py::arg("block"), "The parameter block by name; None when it is no block.");
    // Called after the class is registered, since the signatures of these functions name
    // LoadedRecording.
    bindRerun(m, error);
    bindSweep(m, error);
}

}  // namespace python
}  // namespace panelsquire
