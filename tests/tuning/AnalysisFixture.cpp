/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "tests/tuning/AnalysisFixture.h"

#include <cmath>
#include <random>

namespace tuning_test {

// Builds synthetic recordings: seeded Gaussian noise around a base level, plus touches added as
// Gaussian bumps. Truth and touch slots come from the same planted touches, so either can be left
// out without altering the node values. Positions are stored in 1/256 of a node, so 2.5 becomes
// 640, and must be non-negative and below 256 to fit 16 bits.
recordingformat::TouchSlot slotAt(uint16_t id, double x, double y, uint16_t strength) {
    return {id, uint16_t(std::lround(x * 256)), uint16_t(std::lround(y * 256)), strength};
}

tuning::Recording makeRecording(const PanelSketch& sketch) {
    tuning::Recording r;
    r.files = {"sketch.rec"};
    r.rows = sketch.rows;
    r.columns = sketch.columns;
    r.kind = sketch.kind;
    r.nodesSigned = sketch.kind == recordingformat::DataKind::kDelta;
    r.pipelineStates.emplace_back();
    r.fileFirstFrame = {0};
    r.hasTruth = sketch.truth;
    const size_t nodes = size_t(sketch.rows) * sketch.columns;
    std::vector<double> sigma(nodes, sketch.sigma);
    // The index is unchecked and must be below rows times columns.
    for (const auto& [node, s] : sketch.noisyNodes) sigma[node] = s;
    std::mt19937 random(sketch.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double base = sketch.kind == recordingformat::DataKind::kDelta ? 0 : sketch.offset;
    for (size_t f = 0; f < sketch.frames; ++f) {
        recordingformat::Frame frame;
        // Numbers start at 1000, so a test that mixes up frame index and frame number fails.
        frame.header.number = 1000 + f;
        frame.header.rows = sketch.rows;
        frame.header.columns = sketch.columns;
        frame.header.kind = sketch.kind;
        frame.nodes.resize(nodes);
        std::vector<tuning::TruthTouch> truth;
        for (size_t i = 0; i < nodes; ++i) {
            double v = base + sigma[i] * gauss(random);
            const double row = double(i / sketch.columns);
            const double column = double(i % sketch.columns);
            for (const PlantedTouch& t : sketch.touches) {
                if (f < t.firstFrame || f > t.lastFrame) continue;
                const double d2 = (row - t.y) * (row - t.y) + (column - t.x) * (column - t.x);
                // One node away from the centre, a touch of 400 adds about 243.
                v += t.strength * std::exp(-d2 / 2);
            }
            frame.nodes[i] = int32_t(std::lround(v));
        }
        for (const PlantedTouch& t : sketch.touches) {
            if (f < t.firstFrame || f > t.lastFrame) continue;
            truth.push_back({t.id, t.x, t.y, t.strength, t.kind});
            if (sketch.slots) frame.touches.push_back(slotAt(t.id, t.x, t.y));
        }
        r.frames.push_back(std::move(frame));
        // Without truth an empty entry is still pushed, keeping truth as long as frames.
        r.truth.push_back(sketch.truth ? truth : std::vector<tuning::TruthTouch>());
    }
    return r;
}

}  // namespace tuning_test
