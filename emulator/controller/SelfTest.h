/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The panel self-test: renders frames of the untouched panel (its defects included, no
 * contact) and checks every node against limits. A node fails for one reason, the first that
 * holds of: open (it reads nothing, without noise), short (it reads exactly as a neighbour in
 * every frame, and both are live), noisy (sigma above the limit), offsetLow, offsetHigh.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_SELFTEST_H
#define GLINTPAD_EMULATOR_CONTROLLER_SELFTEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/panel/NodeDefect.h"
#include "emulator/recording/FrameEngine.h"

namespace glintPad {
namespace emulator {

struct SelfTestLimits {
    // The panel's offsets lie about 2300 to 3700 counts; these bounds leave room for drift.
    int64_t offsetMin = 1500;  // counts a node's mean may not go below
    int64_t offsetMax = 5000;  // ... nor above
    int64_t noiseSigmaMax = 0;  // counts; 0: 3 x noiseLevel + 3 of the panel
    int64_t openCountsMax = 1;  // a node whose mean is at most this, with no noise, is open
    int64_t frames = 32;        // frames measured, 2..kMaxSelfTestFrames

    static constexpr int64_t kMaxFrames = 1024;
};

struct NodeFailure {
    uint16_t row = 0;
    uint16_t column = 0;
    const char* reason = "";  // "open", "short", "noisy", "offsetLow", "offsetHigh"
    double offset = 0;        // the node's mean over the frames
    double sigma = 0;         // its standard deviation
    int32_t shortRow = -1;    // short: the neighbour it reads alike with
    int32_t shortColumn = -1;
};

struct SelfTestReport {
    SelfTestLimits limits;  // as used, noiseSigmaMax filled in
    uint32_t nodesTested = 0;
    uint32_t openNodes = 0;
    uint32_t shortedNodes = 0;
    uint32_t noisyNodes = 0;
    uint32_t offsetNodes = 0;  // low or high
    std::vector<NodeFailure> failures;  // row by row
    bool passed() const { return failures.empty(); }
};


// Measures frames firstFrame.. of a panel of this geometry with these defects.
SelfTestReport runPanelSelfTest(const PanelGeometry& geometry,
                                const std::vector<NodeDefect>& defects, uint64_t firstFrame,
                                SelfTestLimits limits);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_SELFTEST_H
