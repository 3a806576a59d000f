/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Two recordings of one panel, node by node.
 */

#include <algorithm>
#include <cmath>

#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace {

// Compares two recordings node by node and, where it can, touch by touch. compareRecordings first
// refuses pairs that differ in rows, columns or data kind, then has statisticsOf reduce each
// recording to per-node figures and pairs those up by node index. Touches are scored only when
// both sides carry truth. The report is built locally and handed over at the end, so a refusal
// leaves the caller's report as it was.
struct NodeStatistics {
    std::vector<double> mean;
    std::vector<double> sigma;
    std::vector<double> max;
};

NodeStatistics statisticsOf(const Recording& recording) {
    const size_t nodes = size_t(recording.rows) * recording.columns;
    // The maximum starts far below any 32-bit count, so the first frame replaces it even where
    // counts are negative.
    NodeStatistics out{std::vector<double>(nodes, 0), std::vector<double>(nodes, 0),
                       std::vector<double>(nodes, -1e300)};
    std::vector<double> m2(nodes, 0);
    size_t n = 0;
    for (const auto& frame : recording.frames) {
        ++n;
        for (size_t i = 0; i < nodes; ++i) {
            const double v = frame.nodes[i];
            // Welford's update: d is taken before the mean moves, and the second factor after it.
            // For counts 10 then 14 the mean goes 10, 12 and m2 goes 0, 4 * 2 = 8, which gives a
            // sigma of sqrt(8 / 2) = 2.
            const double d = v - out.mean[i];
            out.mean[i] += d / double(n);
            m2[i] += d * (v - out.mean[i]);
            out.max[i] = std::max(out.max[i], v);
        }
    }
    for (size_t i = 0; i < nodes; ++i) out.sigma[i] = std::sqrt(m2[i] / double(n));
    return out;
}

}  // namespace

bool compareRecordings(const Recording& a, const Recording& b, ComparisonReport* report,
                       std::string* why) {
    if (a.rows != b.rows || a.columns != b.columns) {
        *why = "the recordings differ in shape: rows " + std::to_string(a.rows) + " and " +
               std::to_string(b.rows) + ", columns " + std::to_string(a.columns) + " and " +
               std::to_string(b.columns);
        return false;
    }
    if (a.kind != b.kind) {
        *why = std::string("the recordings hold different data: ") +
               recordingformat::dataKindName(a.kind) + " and " +
               recordingformat::dataKindName(b.kind);
        return false;
    }
    ComparisonReport out;
    out.rows = a.rows;
    out.columns = a.columns;
    out.framesA = a.frames.size();
    out.framesB = b.frames.size();
    const NodeStatistics sa = statisticsOf(a);
    const NodeStatistics sb = statisticsOf(b);
    out.nodes.resize(sa.mean.size());
    for (size_t i = 0; i < out.nodes.size(); ++i) {
        NodeComparison& n = out.nodes[i];
        n.meanA = sa.mean[i];
        n.meanB = sb.mean[i];
        n.sigmaA = sa.sigma[i];
        n.sigmaB = sb.sigma[i];
        n.maxA = sa.max[i];
        n.maxB = sb.max[i];
        // The difference keeps its sign; only its size is compared. The comparison is strict, so
        // on a tie the lower node index stays.
        if (std::fabs(n.meanDifference()) > std::fabs(out.largestMeanDifference)) {
            out.largestMeanDifference = n.meanDifference();
            out.largestMeanDifferenceNode = i;
        }
    }
    if (a.hasTruth && b.hasTruth) {
        out.touchesCompared = true;
        // Each recording is scored with its own edge band, since the two may have been made with
        // different settings; a configuration without the parameter counts as 0.
        auto edge = [](const Recording& r) {
            auto it = r.parameters.find("edgeRejectNodes");
            return it != r.parameters.end() ? it->second : 0;
        };
        out.touchesA = scoreAgainstTruth(a, recordedTrack(a), edge(a));
        out.touchesB = scoreAgainstTruth(b, recordedTrack(b), edge(b));
    }
    *report = std::move(out);
    return true;
}

}  // namespace tuning
