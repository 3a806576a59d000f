/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated panel's tunable parameters: each an unsigned 32-bit value with a range and a
 * default. The table's order is the order of the configuration block (ConfigBlock.h) and
 * its names are the keys of the configuration map and file (ConfigMap.h).
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_CONFIGPARAMETERS_H
#define GLINTPAD_EMULATOR_CONTROLLER_CONFIGPARAMETERS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace glintPad {
namespace emulator {

enum ParameterId : size_t {
    kRows,
    kColumns,
    kReportRateHz,
    kTouchThreshold,
    kReleaseThreshold,
    kNoiseLevel,
    kMaxTouches,
    kScanFrequencyKhz,
    kBaselineFilterWeight,
    kEdgeRejectNodes,
    kPalmRejectionArea,
    kNoiseSeed,
    kParameterCount
};

struct ParameterInfo {
    const char* name;
    uint32_t min;
    uint32_t max;
    uint32_t defaultValue;
};

const ParameterInfo& parameterInfo(size_t id);

// The id of the parameter called name, or -1.
int findParameter(const std::string& name);

// 0 when value is within the range of parameter id; else -ERANGE, and why, if given, says
// "<name> <value> is outside <min>..<max>".
int checkParameterValue(size_t id, int64_t value, std::string* why);

struct PanelConfig {
    std::array<uint32_t, kParameterCount> values{};

    // Every parameter at its default.
    static PanelConfig defaults();

    uint32_t operator[](size_t id) const { return values[id]; }
    uint32_t& operator[](size_t id) { return values[id]; }
    bool operator==(const PanelConfig& other) const { return values == other.values; }
    bool operator!=(const PanelConfig& other) const { return values != other.values; }
};

// 0 when the configuration can run the panel; -ERANGE when a value is outside its range,
// -EINVAL when values contradict each other. why, if given, then says which and why.
int validateConfig(const PanelConfig& config, std::string* why);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_CONFIGPARAMETERS_H
