/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/ConfigParameters.h"

#include <algorithm>
#include <cerrno>

#include <recordingformat/Layout.h>

namespace glintPad {
namespace emulator {

namespace {

// In ParameterId order.
constexpr ParameterInfo kParameters[kParameterCount] = {
        {"rows", 4, 64, 32},
        {"columns", 4, 64, 18},
        {"reportRateHz", 30, 480, 120},
        {"touchThreshold", 20, 4000, 200},
        {"releaseThreshold", 10, 4000, 150},
        {"noiseLevel", 0, 1000, 8},
        {"maxTouches", 1, static_cast<uint32_t>(recordingformat::kTouchSlots), 10},
        {"scanFrequencyKhz", 50, 500, 200},
        {"baselineFilterWeight", 1, 255, 16},
        {"edgeRejectNodes", 0, 4, 1},
        {"palmRejectionArea", 0, 64, 12},
        {"noiseSeed", 0, UINT32_MAX, 1},
};

}  // namespace

// The index is not checked, so id must be below kParameterCount.
const ParameterInfo& parameterInfo(size_t id) {
    return kParameters[id];
}

// The match is exact, including case. Test for -1 before using the result as an index, because the
// other functions take an unsigned id.
int findParameter(const std::string& name) {
    for (size_t id = 0; id < kParameterCount; ++id) {
        if (name == kParameters[id].name) return static_cast<int>(id);
    }
    return -1;
}

int checkParameterValue(size_t id, int64_t value, std::string* why) {
    const ParameterInfo& info = kParameters[id];
    // The unsigned limits widen to int64_t for this comparison, so -1 stays negative and is
    // refused even where the minimum is 0. Both ends are allowed: rows accepts 4 and 64.
    if (value >= info.min && value <= info.max) return 0;
    if (why != nullptr) {
        *why = std::string(info.name) + " " + std::to_string(value) + " is outside " +
               std::to_string(info.min) + ".." + std::to_string(info.max);
    }
    return -ERANGE;
}

PanelConfig PanelConfig::defaults() {
    PanelConfig config;
    for (size_t id = 0; id < kParameterCount; ++id) config[id] = kParameters[id].defaultValue;
    return config;
}

int validateConfig(const PanelConfig& config, std::string* why) {
    for (size_t id = 0; id < kParameterCount; ++id) {
        // Ranges come first, so the first value out of range is the one reported, and the
        // relations below work on bounded numbers: edgeRejectNodes is at most 4, so doubling it
        // cannot overflow.
        const int result = checkParameterValue(id, config[id], why);
        if (result != 0) return result;
    }
    // A touch must end below the level that began it, or it would flicker.
    if (config[kReleaseThreshold] > config[kTouchThreshold]) {
        // Equal thresholds pass. Lowering touchThreshold alone to 100 fails, because
        // releaseThreshold still defaults to 150.
        if (why != nullptr) *why = "releaseThreshold is above touchThreshold";
        return -EINVAL;
    }
    // The edges may not swallow the whole panel.
    if (2 * config[kEdgeRejectNodes] >= std::min(config[kRows], config[kColumns])) {
        // The margin counts on both sides of the shorter dimension: with 4 rows, 1 edge node
        // leaves 2 rows, while 2 edge nodes leave none and are refused.
        if (why != nullptr) *why = "edgeRejectNodes leaves no node to sense";
        return -EINVAL;
    }
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
