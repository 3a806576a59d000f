/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Recordings built in memory for the analyses: a panel with Gaussian noise of a chosen sigma
 * per node, and touches planted as truth, as touch slots, or both.
 */

#ifndef PANELSQUIRE_TESTS_TUNING_ANALYSISFIXTURE_H
#define PANELSQUIRE_TESTS_TUNING_ANALYSISFIXTURE_H

#include <tuning/TuningAnalysis.h>

#include <cstdint>
#include <vector>

namespace tuning_test {

struct PlantedTouch {
    uint16_t id;
    double x;  // column
    double y;  // row
    double strength;
    size_t firstFrame;  // index
    size_t lastFrame;   // index, included
    tuning::TruthKind kind = tuning::TruthKind::kFinger;
};

struct PanelSketch {
    uint16_t rows = 8;
    uint16_t columns = 6;
    size_t frames = 400;
    double sigma = 8;
    double offset = 3000;  // raw counts of the untouched panel
    recordingformat::DataKind kind = recordingformat::DataKind::kRaw;
    std::vector<std::pair<size_t, double>> noisyNodes;  // node index, its own sigma
    std::vector<PlantedTouch> touches;
    bool truth = true;  // write the touches as truth
    bool slots = true;  // and as touch slots at the same place
    uint32_t seed = 7;
};

tuning::Recording makeRecording(const PanelSketch& sketch);

// A touch slot at a position in nodes.
recordingformat::TouchSlot slotAt(uint16_t id, double x, double y, uint16_t strength = 500);

}  // namespace tuning_test

#endif  // PANELSQUIRE_TESTS_TUNING_ANALYSISFIXTURE_H
