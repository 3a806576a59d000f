/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/SelfTest.h"

#include <algorithm>
#include <cmath>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/recording/FrameSynthesizer.h"

namespace glintPad {
namespace emulator {

namespace {

// Below this sigma a node shows no noise at all: a live node always does.
constexpr double kLiveSigma = 0.5;

}  // namespace

// Works in two stages. The first renders the frames and keeps only running sums and equality flags
// per node, so memory does not grow with the number of frames. The second derives mean and sigma,
// pairs shorted neighbours and gives each failing node its first matching reason. The synthesizer
// is local, and the limits are a copy whose adjusted values go back in the report.
SelfTestReport runPanelSelfTest(const PanelGeometry& geometry,
                                const std::vector<NodeDefect>& defects, uint64_t firstFrame,
                                SelfTestLimits limits) {
    SelfTestReport report;
    // Any value of zero or below selects the panel's own limit: a noiseLevel of 4 gives 3 * 4 + 3
    // = 15 counts.
    if (limits.noiseSigmaMax <= 0) limits.noiseSigmaMax = 3 * int64_t(geometry.noiseLevel) + 3;
    // A single frame would give every node a sigma of 0, so none would count as live; hence at
    // least 2.
    limits.frames = std::clamp<int64_t>(limits.frames, 2, SelfTestLimits::kMaxFrames);
    report.limits = limits;
    const size_t rows = geometry.rows;
    const size_t columns = geometry.columns;
    const size_t count = rows * columns;
    report.nodesTested = static_cast<uint32_t>(count);

    FrameSynthesizer synthesizer(geometry);
    synthesizer.setDefects(defects);
    std::vector<uint8_t> packet(synthesizer.packetSize());
    std::vector<double> sum(count, 0);
    std::vector<double> squares(count, 0);
    // Whether a node read exactly as its right and lower neighbour in every frame so far.
    std::vector<uint8_t> sameRight(count, 1);
    std::vector<uint8_t> sameBelow(count, 1);
    std::vector<uint16_t> values(count);
    const std::vector<Contact> untouched;
    for (int64_t f = 0; f < limits.frames; ++f) {
        synthesizer.render(firstFrame + uint64_t(f), 0, untouched, packet.data());
        const uint8_t* nodes = packet.data() + recordingformat::kFrameNodesOffset;
        for (size_t i = 0; i < count; ++i) {
            values[i] = recordingformat::getLe16(nodes + 2 * i);
            sum[i] += values[i];
            // The cast comes before the multiplication because uint16_t operands promote to int,
            // and 65535 * 65535 = 4294836225 does not fit a 32-bit int.
            squares[i] += double(values[i]) * values[i];
        }
        // A loop of its own, since values[i + 1] and values[i + columns] must already hold this
        // frame's readings. In the loop above they would still be the previous frame's.
        for (size_t i = 0; i < count; ++i) {
            // The last column has no right neighbour: with 10 columns, i = 9 gives 9 + 1 = 10 and
            // is skipped. Skipped flags stay 1, so the pairing below must repeat these bounds
            // tests. One differing frame clears a flag for good.
            if (i % columns + 1 < columns) sameRight[i] &= values[i] == values[i + 1];
            if (i + columns < count) sameBelow[i] &= values[i] == values[i + columns];
        }
    }

    const double n = double(limits.frames);
    std::vector<double> mean(count);
    std::vector<double> sigma(count);
    for (size_t i = 0; i < count; ++i) {
        mean[i] = sum[i] / n;
        // Mean of the squares minus square of the mean: readings 10 and 12 give 122 - 121 = 1, so
        // sigma is 1. Rounding can push the difference slightly below zero, where sqrt would
        // answer NaN, hence the max.
        sigma[i] = std::sqrt(std::max(0.0, squares[i] / n - mean[i] * mean[i]));
    }
    // Required of both nodes of a short, since two silent nodes that read the same constant would
    // otherwise look shorted.
    auto live = [&](size_t i) { return sigma[i] > kLiveSigma; };
    std::vector<int64_t> partner(count, -1);
    for (size_t i = 0; i < count; ++i) {
        const size_t right = i + 1;
        const size_t below = i + columns;
        if (i % columns + 1 < columns && sameRight[i] && live(i) && live(right)) {
            // The first partner found stays. If nodes 0, 1 and 2 of a row read alike, 0 and 1 name
            // each other, 1 keeps 0, and 2 names 1.
            if (partner[i] < 0) partner[i] = int64_t(right);
            if (partner[right] < 0) partner[right] = int64_t(i);
        }
        if (below < count && sameBelow[i] && live(i) && live(below)) {
            if (partner[i] < 0) partner[i] = int64_t(below);
            if (partner[below] < 0) partner[below] = int64_t(i);
        }
    }

    for (size_t i = 0; i < count; ++i) {
        NodeFailure failure;
        failure.row = static_cast<uint16_t>(i / columns);
        failure.column = static_cast<uint16_t>(i % columns);
        failure.offset = mean[i];
        failure.sigma = sigma[i];
        // The order decides the reason. Open and short cannot overlap, as a partner needs a live
        // node, but a node that is both noisy and off its offset limits is reported as noisy only.
        if (!live(i) && mean[i] <= double(limits.openCountsMax)) {
            failure.reason = "open";
            ++report.openNodes;
        } else if (partner[i] >= 0) {
            failure.reason = "short";
            // Turns the flat index back into a position: with 10 columns, 23 is row 2, column 3.
            failure.shortRow = static_cast<int32_t>(size_t(partner[i]) / columns);
            failure.shortColumn = static_cast<int32_t>(size_t(partner[i]) % columns);
            ++report.shortedNodes;
        } else if (sigma[i] > double(limits.noiseSigmaMax)) {
            failure.reason = "noisy";
            ++report.noisyNodes;
        } else if (mean[i] < double(limits.offsetMin)) {
            failure.reason = "offsetLow";
            ++report.offsetNodes;
        } else if (mean[i] > double(limits.offsetMax)) {
            failure.reason = "offsetHigh";
            ++report.offsetNodes;
        } else {
            continue;
        }
        report.failures.push_back(failure);
    }
    return report;
}

}  // namespace emulator
}  // namespace glintPad
