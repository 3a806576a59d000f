/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Sweeps: whole on this machine's cores (sweep), or in pieces for a cluster (sweep_grid,
 * sweep_fits, sweep_share for each pair where it runs, sweep_table where they are gathered).
 * A share travels as a dict of plain numbers, so it pickles and comes back unchanged.
 */

#include <pybind11/stl.h>

#include <tuple>

#include "TuningBinding.h"

namespace py = pybind11;

namespace panelsquire {
namespace python {

namespace {

using Axis = std::tuple<std::string, int64_t, int64_t, int64_t>;

// Fills each SweepAxis by position, so the tuple's order (name, from, to, step) must stay that of
// the struct's fields: ("a", 10, 30, 5) gives from 10, to 30 and step 5. The order of the axes is
// kept.
std::vector<tuning::SweepAxis> axesOf(const std::vector<Axis>& axes) {
    std::vector<tuning::SweepAxis> out;
    for (const auto& [name, from, to, step] : axes) out.push_back({name, from, to, step});
    return out;
}

// The figures are copied whether or not the point succeeded, so a reader has to look at ok before
// using them.
py::dict pointDict(const tuning::SweepPoint& p) {
    py::dict d;
    d["values"] = parametersDict(p.values);
    d["ok"] = p.ok;
    // A point that succeeded has None here, never an empty string.
    d["why"] = p.ok ? py::object(py::none()) : py::object(py::str(p.why));
    d["misses"] = p.misses;
    d["ghosts"] = p.ghosts;
    d["id_switches"] = p.idSwitches;
    d["latency_mean_frames"] = p.latencyMeanFrames;
    d["position_error_mean"] = p.positionErrorMean;
    d["strokes"] = p.strokes;
    d["detected"] = p.detected;
    d["gained"] = p.gained;
    d["lost"] = p.lost;
    d["differing_frames"] = p.differingFrames;
    return d;
}

// Shared by sweepHere and sweep_table, so a sweep run whole and one gathered from pieces come out
// with the same keys.
py::dict resultDict(const std::vector<tuning::SweepPoint>& points, bool hasTruth, bool hasBest,
                    size_t best, uint64_t framesRerun) {
    py::dict d;
    d["objective"] = tuning::kSweepObjective;
    d["has_truth"] = hasTruth;
    d["frames_rerun"] = framesRerun;
    py::list list;
    for (const tuning::SweepPoint& p : points) list.append(pointDict(p));
    d["points"] = list;
    // An index into points. Because 0 is a valid index, a sweep without a best point needs None to
    // be told apart.
    d["best"] = hasBest ? py::object(py::int_(best)) : py::none();
    return d;
}

// The sending half of a pair with shareOf: a field added to one must be added to the other, or it
// is lost on the way. The score is written even without truth and why even when ok, because
// shareOf reads both unconditionally.
py::dict shareDict(const tuning::SweepShare& s) {
    py::dict d;
    d["ok"] = s.ok;
    d["why"] = s.why;
    d["has_truth"] = s.hasTruth;
    d["frames"] = s.frames;
    d["score"] = scoreDict(s.score);
    d["gained"] = s.gained;
    d["lost"] = s.lost;
    d["differing_frames"] = s.differingFrames;
    return d;
}

// Rebuilds a share from shareDict's output. A missing key or a value of the wrong type raises out
// of the lookup or the cast, so a half-filled share is never returned.
tuning::SweepShare shareOf(const py::dict& d) {
    tuning::SweepShare s;
    s.ok = d["ok"].cast<bool>();
    s.why = d["why"].cast<std::string>();
    s.hasTruth = d["has_truth"].cast<bool>();
    s.frames = d["frames"].cast<uint64_t>();
    const py::dict score = d["score"];
    // A reference, so the assignments below land in the share that is returned.
    tuning::TruthScore& t = s.score;
    t.strokes = score["strokes"].cast<size_t>();
    t.detected = score["detected"].cast<size_t>();
    t.missed = score["missed"].cast<size_t>();
    t.ghosts = score["ghosts"].cast<size_t>();
    t.idSwitches = score["id_switches"].cast<size_t>();
    t.latencyMeanFrames = score["latency_mean_frames"].cast<double>();
    t.latencyMaxFrames = score["latency_max_frames"].cast<size_t>();
    t.positionErrorMean = score["position_error_mean"].cast<double>();
    t.positionErrorP95 = score["position_error_p95"].cast<double>();
    t.palmStrokes = score["palm_strokes"].cast<size_t>();
    t.palmRejected = score["palm_rejected"].cast<size_t>();
    t.edgeRejected = score["edge_rejected"].cast<size_t>();
    s.gained = d["gained"].cast<size_t>();
    s.lost = d["lost"].cast<size_t>();
    s.differingFrames = d["differing_frames"].cast<size_t>();
    return s;
}

// Each recording read here, as the client's sweep reads them.
py::dict sweepHere(const std::vector<std::vector<std::string>>& segments,
                   const std::vector<Axis>& axes, unsigned jobs, py::handle error) {
    // Sized before loading, so that each recording is read straight into its own slot and keeps
    // the order of segments.
    std::vector<tuning::Recording> recordings(segments.size());
    tuning::SweepResult result;
    std::string why;
    bool done = true;
    {
        // Covers both the file reading and the sweep. axesOf is called inside as well, which works
        // because it handles C++ values only.
        py::gil_scoped_release unlocked;
        // Stops at the first recording that cannot be loaded, leaving why with the reason for that
        // one.
        for (size_t i = 0; i < segments.size() && done; ++i) {
            done = tuning::loadRecording(segments[i], &recordings[i], &why);
        }
        // The short circuit keeps the sweep from running on partly loaded recordings and from
        // replacing the load's reason in why.
        done = done &&
               tuning::sweep(recordings, axesOf(axes), jobs, nullptr, nullptr, &result, &why);
    }
    if (!done) refuse(error, why);
    return resultDict(result.points, result.hasTruth, result.hasBest, result.best,
                      result.framesRerun);
}

}  // namespace

// As in bindRerun, error is a borrowed handle copied into the functions that can refuse.
// sweep_share and sweep_table do not take it, as they report failure in their results.
void bindSweep(py::module_& m, py::handle error) {
    m.def(
            "parse_sweep_axis",
            [error](const std::string& text) {
                tuning::SweepAxis axis;
                std::string why;
                if (!tuning::parseSweepAxis(text, &axis, &why)) refuse(error, why);
                // The same tuple form that the axes arguments below accept, so a parsed axis can
                // be passed straight on.
                return Axis{axis.name, axis.from, axis.to, axis.step};
            },
            py::arg("text"));
    m.def(
            "sweep",
            [error](const std::vector<std::vector<std::string>>& segments,
                    const std::vector<Axis>& axes,
                    unsigned jobs) { return sweepHere(segments, axes, jobs, error); },
            py::arg("recordings"), py::arg("axes"), py::arg("jobs"));
    m.def(
            "sweep_grid",
            [error](const std::vector<Axis>& axes) {
                std::vector<tuning::Parameters> points;
                std::string why;
                if (!tuning::sweepGrid(axesOf(axes), &points, &why)) refuse(error, why);
                py::list list;
                // The list keeps the grid's order. sweep_table matches shares to points by
                // position, so that order has to survive until the shares are gathered.
                for (const tuning::Parameters& p : points) list.append(parametersDict(p));
                return list;
            },
            py::arg("axes"));
    m.def(
            "sweep_fits",
            [error](const LoadedRecording& recording, const std::vector<Axis>& axes) {
                std::string why;
                // Returns None when the axes fit the recording; a misfit is raised with the
                // library's reason.
                if (!tuning::sweepFits(*recording, axesOf(axes), &why)) refuse(error, why);
            },
            py::arg("recording"), py::arg("axes"));
    m.def(
            "sweep_share",
            [](const LoadedRecording& recording, const tuning::Parameters& values) {
                // Declared outside the block so that it outlives the GIL release: shareDict builds
                // Python objects and must wait until the lock is back.
                tuning::SweepShare share;
                {
                    py::gil_scoped_release unlocked;
                    // A failure is not raised here but travels in the share's ok and why, so one
                    // bad pair does not end a cluster's run.
                    share = tuning::sweepShare(*recording, values);
                }
                return shareDict(share);
            },
            py::arg("recording"), py::arg("values"));
    m.def(
            "sweep_table",
            [](const std::vector<tuning::Parameters>& points,
               const std::vector<std::vector<py::dict>>& shares, bool hasTruth) {
                std::vector<tuning::SweepPoint> combined;
                uint64_t framesRerun = 0;
                // shares[i] holds the shares of points[i], so both lists must have the same order
                // and length.
                for (size_t i = 0; i < points.size() && i < shares.size(); ++i) {
                    std::vector<tuning::SweepShare> pointShares;
                    for (const py::dict& d : shares[i]) pointShares.push_back(shareOf(d));
                    uint64_t frames = 0;
                    // frames is this point's own count, started at 0 each time round and added to
                    // the total: two points of 300 frames each give 600.
                    combined.push_back(tuning::combineShares(points[i], pointShares, &frames));
                    framesRerun += frames;
                }
                size_t best = 0;
                // hasTruth is the caller's word and is not worked out from the shares. best is
                // meaningful only when this returns true, and resultDict drops it otherwise.
                const bool hasBest = tuning::bestPoint(combined, hasTruth, &best);
                return resultDict(combined, hasTruth, hasBest, best, framesRerun);
            },
            py::arg("points"), py::arg("shares"), py::arg("has_truth"));
}

}  // namespace python
}  // namespace panelsquire
