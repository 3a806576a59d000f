/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/ConfigMap.h"

#include <cerrno>
#include <cstdint>

namespace glintPad {
namespace emulator {

// Translates a configuration to and from a map keyed by parameter name, with values carried as
// signed 64-bit integers so that the whole unsigned 32-bit range fits. Reading starts from the
// defaults, overlays each entry after checking it, and validates the combined result before
// storing it.
int configToMap(const PanelConfig& config, SerializableMap& map) {
    for (size_t id = 0; id < kParameterCount; ++id) {
        const int64_t value = config[id];
        if (map.replaceValueFor(parameterInfo(id).name, SerializableValue(value)) < 0) {
            return -ENOMEM;
        }
    }
    return 0;
}

int configFromMap(const SerializableMap& map, PanelConfig* out, std::string* why) {
    PanelConfig config = PanelConfig::defaults();
    for (size_t i = 0; i < map.size(); ++i) {
        const std::string& key = map.keyAt(i);
        const int id = findParameter(key);
        if (id < 0) {
            if (why != nullptr) *why = "unknown parameter " + key;
            return -EINVAL;
        }
        int64_t value = 0;
        if (map.valueAt(i).getValue(value) != 0) {
            if (why != nullptr) *why = key + " is not an integer";
            return -EINVAL;
        }
        // The range is checked before narrowing: 4294967297 would otherwise become 1 and pass.
        const int inRange = checkParameterValue(id, value, why);
        if (inRange != 0) return inRange;
        config[id] = static_cast<uint32_t>(value);
    }
    // Relations between parameters can be judged only once all entries are in, whatever their
    // order in the map.
    const int result = validateConfig(config, why);
    if (result != 0) return result;
    *out = config;
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
