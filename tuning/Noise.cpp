/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The noise of the untouched panel, node by node.
 */

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Quiet.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace detail {

// Measures how much each node moves while nobody touches the panel. quietFrames picks the frames
// to use and reports on what basis, measureNoise runs mean, deviation and extremes over those
// frames, and the results are then ranked to find the worst nodes. The small statistics helpers
// take their values by copy because they reorder them. The frame choice must come first, since the
// count of frames used divides the running sums.
std::vector<bool> quietFrames(const Recording& recording, QuietBasis* basis) {
    const size_t n = recording.frames.size();
    std::vector<bool> touched(n, false);
    // Truth is preferred over the recorded touch slots when it is there. It is indexed like the
    // frames, so it needs one entry per frame, empty where nothing touched.
    if (recording.hasTruth) {
        *basis = QuietBasis::kTruth;
        for (size_t i = 0; i < n; ++i) touched[i] = !recording.truth[i].empty();
    } else {
        *basis = QuietBasis::kTouchSlots;
        for (size_t i = 0; i < n; ++i) touched[i] = !recording.frames[i].touches.empty();
    }
    std::vector<bool> quiet(n, true);
    for (size_t i = 0; i < n; ++i) {
        if (!touched[i]) continue;
        // Clears the touched frame and the guard on both sides, held to the recording. With a
        // guard of 2, a touch in frame 5 of ten clears frames 3 to 7. The test before the
        // subtraction keeps the unsigned index from wrapping near the start.
        const size_t from = i >= kQuietGuardFrames ? i - kQuietGuardFrames : 0;
        const size_t to = std::min(n, i + kQuietGuardFrames + 1);
        for (size_t j = from; j < to; ++j) quiet[j] = false;
    }
    // Two is also the least measureNoise accepts, so a recording with at least two frames always
    // gets past its check, by the fallback if need be.
    if (std::count(quiet.begin(), quiet.end(), true) >= 2) return quiet;
    // A recording touched from end to end has nothing better to offer; say so.
    *basis = QuietBasis::kEveryFrame;
    return std::vector<bool>(n, true);
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    const size_t middle = values.size() / 2;
    // Only the middle element has to land in its sorted place; what stands before it is no larger.
    // For an even count the lower neighbour is therefore the maximum of that front part: 4, 1, 3,
    // 2 gives upper 3, lower 2 and a median of 2.5.
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    if (values.size() % 2 == 1) return values[middle];
    const double upper = values[middle];
    const double lower = *std::max_element(values.begin(), values.begin() + middle);
    return (lower + upper) / 2;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Ranks count from 1: a fraction of 0.95 over ten values gives ceil(9.5) = 10, so index 9. A
    // fraction of 0 gives rank 0, which is held to the smallest value.
    const size_t rank = size_t(std::ceil(fraction * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

size_t nearestNode(const Recording& recording, double x, double y) {
    // Signed arithmetic lets a position left of or above the panel round to a negative number and
    // then be held to 0. Nodes are numbered row by row: with 16 columns, x 3.4 and y 2.0 give 2 *
    // 16 + 3 = 35.
    const long column = std::clamp(std::lround(x), 0L, long(recording.columns) - 1);
    const long row = std::clamp(std::lround(y), 0L, long(recording.rows) - 1);
    return size_t(row) * recording.columns + size_t(column);
}

}  // namespace detail

const char* quietBasisName(QuietBasis basis) {
    switch (basis) {
        case QuietBasis::kTruth:
            return "truth";
        case QuietBasis::kTouchSlots:
            return "touch slots";
        case QuietBasis::kEveryFrame:
            return "every frame";
    }
    return "unknown";
}

bool measureNoise(const Recording& recording, NoiseReport* report, std::string* why) {
    NoiseReport out;
    out.rows = recording.rows;
    out.columns = recording.columns;
    out.kind = recording.kind;
    out.framesTotal = recording.frames.size();
    const std::vector<bool> quiet = detail::quietFrames(recording, &out.basis);
    const size_t nodes = size_t(recording.rows) * recording.columns;
    // Welford's running mean and sum of squares: exact enough over hours of counts.
    std::vector<double> mean(nodes, 0), m2(nodes, 0), low(nodes, 1e300), high(nodes, -1e300);
    for (size_t f = 0; f < recording.frames.size(); ++f) {
        if (!quiet[f]) continue;
        ++out.framesUsed;
        const std::vector<int32_t>& values = recording.frames[f].nodes;
        for (size_t i = 0; i < nodes; ++i) {
            const double v = values[i];
            const double d = v - mean[i];
            // The divisor counts only the quiet frames so far, not the frame index, so it has to
            // be raised before this line.
            mean[i] += d / double(out.framesUsed);
            m2[i] += d * (v - mean[i]);
            low[i] = std::min(low[i], v);
            high[i] = std::max(high[i], v);
        }
    }
    if (out.framesUsed < 2) {
        *why = "fewer than two frames to measure the noise over";
        return false;
    }
    out.nodes.resize(nodes);
    std::vector<double> sigmas(nodes);
    for (size_t i = 0; i < nodes; ++i) {
        out.nodes[i].mean = mean[i];
        // Divides by the number of frames, not one less: the deviation of these frames themselves,
        // as in the comparison of two recordings.
        out.nodes[i].sigma = std::sqrt(m2[i] / double(out.framesUsed));
        out.nodes[i].peakToPeak = high[i] - low[i];
        sigmas[i] = out.nodes[i].sigma;
        out.worstPeakToPeak = std::max(out.worstPeakToPeak, out.nodes[i].peakToPeak);
    }
    out.medianSigma = detail::median(sigmas);
    std::vector<size_t> order(nodes);
    std::iota(order.begin(), order.end(), 0);
    // Sorts node indices rather than values, so the nodes can be named in the report. Being
    // stable, it lists nodes of equal sigma in index order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sigmas[a] > sigmas[b]; });
    out.worstSigma = sigmas[order.front()];
    order.resize(std::min(kWorstNodes, nodes));
    out.worstNodes = order;
    *report = std::move(out);
    return true;
}

}  // namespace tuning
