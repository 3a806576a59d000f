/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The signal of each touch against the noise of the node under it.
 */

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "Quiet.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace {

// Counts are whole numbers: a node that never moved still has the quantisation's spread, and
// an SNR over a zero sigma would be infinite.
const double kSigmaFloor = 1.0 / std::sqrt(12.0);

// The flag is needed because a first signal may be below zero: a touch first seen at -3 must
// record -3 as its peak, which the default peak of 0 would otherwise beat.
struct Episode {
    TouchSignal signal;
    bool started = false;
};

// Delta values are already a signal. A raw count has the node's quiet mean taken off: 1250 on a
// mean of 1200 is a signal of 50.
double signalAt(const Recording& recording, const NoiseReport& noise, size_t frame, size_t node) {
    const double value = recording.frames[frame].nodes[node];
    if (recording.kind == recordingformat::DataKind::kDelta) return value;
    return value - noise.nodes[node].mean;
}

// Widens the episode by one frame. The node is looked up afresh each time, so a moving touch ends
// up credited to the node where it read strongest, and its noise is later taken from there.
void observe(Episode* episode, const Recording& recording, const NoiseReport& noise, size_t frame,
             double x, double y) {
    const size_t node = detail::nearestNode(recording, x, y);
    const double value = signalAt(recording, noise, frame, node);
    const uint64_t number = recording.frames[frame].header.number;
    TouchSignal& s = episode->signal;
    if (!episode->started || value > s.peak) {
        s.peak = value;
        // Nodes are numbered row by row: with 10 columns, node 23 is row 2, column 3. measureSnr
        // turns the pair back into the index.
        s.row = uint16_t(node / recording.columns);
        s.column = uint16_t(node % recording.columns);
    }
    if (!episode->started) s.firstFrame = number;
    s.lastFrame = number;
    episode->started = true;
}

// A ratio of 10 gives 20 dB. Zero and negative ratios have no finite real logarithm, so they get a
// fixed floor of -120.
double decibels(double ratio) {
    return ratio > 0 ? 20.0 * std::log10(ratio) : -120.0;
}

}  // namespace

bool measureSnr(const Recording& recording, SnrReport* report, std::string* why) {
    if (recording.kind == recordingformat::DataKind::kBaseline) {
        *why = "a baseline recording holds no touch signal: record raw or delta frames";
        return false;
    }
    // Built locally and moved out at the end, so a failed measurement leaves the caller's report
    // as it was.
    SnrReport out;
    // The noise comes first because signalAt subtracts its node means from raw counts.
    if (!measureNoise(recording, &out.noise, why)) return false;
    // Means taken over touched frames would hold part of the signal itself, so this basis is
    // refused here although measureNoise accepts it.
    if (out.noise.basis == QuietBasis::kEveryFrame) {
        *why = "no untouched frame to measure the noise over: every frame holds a touch";
        return false;
    }
    // One episode per stroke: a truth id, or a recorded touch id, while it lasts.
    std::map<uint32_t, Episode> episodes;
    for (size_t f = 0; f < recording.frames.size(); ++f) {
        if (recording.hasTruth) {
            for (const TruthTouch& t : recording.truth[f]) {
                // Palms are skipped before an episode is made, so they reach neither the ratios
                // nor the typical peak.
                if (t.kind == TruthKind::kPalm) continue;
                Episode& e = episodes[t.id];
                e.signal.id = t.id;
                e.signal.fromTruth = true;
                e.signal.kind = t.kind;
                e.signal.truthStrength = std::max(e.signal.truthStrength, t.strength);
                observe(&e, recording, out.noise, f, t.x, t.y);
            }
        } else {
            for (const recordingformat::TouchSlot& t : recording.frames[f].touches) {
                Episode& e = episodes[t.id];
                e.signal.id = t.id;
                // Recorded positions are in 1/256 of a node: 640 is 2.5 nodes. Truth positions are
                // in nodes already.
                observe(&e, recording, out.noise, f, t.x / 256.0, t.y / 256.0);
            }
        }
    }
    // This also guards the min_element below, whose result may not be dereferenced on an empty
    // list.
    if (episodes.empty()) {
        *why = recording.hasTruth ? "no finger touched the panel (by its truth)"
                                  : "the recording holds no touch to measure a signal from";
        return false;
    }
    std::vector<double> ratios;
    std::vector<double> peaks;
    for (auto& [id, e] : episodes) {
        TouchSignal& s = e.signal;
        const size_t node = size_t(s.row) * recording.columns + s.column;
        s.sigma = out.noise.nodes[node].sigma;
        // The floor is about 0.289, so a peak of 50 over a sigma of 0 gives about 173. s.sigma
        // itself keeps the measured value, without the floor.
        s.snr = s.peak / std::max(s.sigma, kSigmaFloor);
        s.snrDb = decibels(s.snr);
        ratios.push_back(s.snr);
        peaks.push_back(s.peak);
        out.touches.push_back(s);
    }
    // The map yields episodes by id, while the report wants them by first frame, with the id
    // deciding between touches that began together.
    std::stable_sort(
            out.touches.begin(), out.touches.end(), [](const TouchSignal& a, const TouchSignal& b) {
                return a.firstFrame != b.firstFrame ? a.firstFrame < b.firstFrame : a.id < b.id;
            });
    out.medianSnr = detail::median(ratios);
    out.worstSnr = *std::min_element(ratios.begin(), ratios.end());
    out.medianSnrDb = decibels(out.medianSnr);
    out.worstSnrDb = decibels(out.worstSnr);

    const double typicalPeak = detail::median(peaks);
    const size_t nodes = out.noise.nodes.size();
    out.nodeSnr.resize(nodes);
    for (size_t i = 0; i < nodes; ++i) {
        // One typical peak serves all nodes, so they differ by noise alone: a peak of 60 over
        // sigmas of 2 and 3 gives 30 and 20.
        out.nodeSnr[i] = typicalPeak / std::max(out.noise.nodes[i].sigma, kSigmaFloor);
    }
    std::vector<size_t> order(nodes);
    std::iota(order.begin(), order.end(), 0);
    // Indices are sorted, not the values, so nodeSnr stays in panel order. Stability keeps the
    // lower index first among equals.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return out.nodeSnr[a] < out.nodeSnr[b]; });
    // A panel may have fewer nodes than kWorstNodes, and a plain resize would then pad the list
    // with node 0.
    order.resize(std::min(kWorstNodes, nodes));
    out.lowestSnrNodes = order;
    *report = std::move(out);
    return true;
}

}  // namespace tuning
