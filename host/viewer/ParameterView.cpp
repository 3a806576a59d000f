/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/ParameterView.h"

#include <cstring>

namespace panelsquire {
namespace viewer {

namespace {

// The controller's parameter block, as docs/controller.md lays it out: magic, version and
// count, one u32 per parameter in this order, then the CRC-32 of what precedes it.
constexpr uint32_t kBlockMagic = 0x67664354;  // "TCfg"
constexpr uint16_t kBlockVersion = 1;
constexpr size_t kValuesOffset = 8;
const char* const kParameterNames[] = {
        "rows",
        "columns",
        "reportRateHz",
        "touchThreshold",
        "releaseThreshold",
        "noiseLevel",
        "maxTouches",
        "scanFrequencyKhz",
        "baselineFilterWeight",
        "edgeRejectNodes",
        "palmRejectionArea",
        "noiseSeed",
};
constexpr size_t kParameterCount = sizeof(kParameterNames) / sizeof(kParameterNames[0]);
constexpr size_t kBlockSize = kValuesOffset + 4 * kParameterCount + 4;

uint32_t read32(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

uint16_t read16(const uint8_t* at) {
    uint16_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

// Why the block is not one of ours, or empty when it is.
std::string checkBlock(const std::vector<uint8_t>& block) {
    if (block.empty()) return "the recording has no configuration packet";
    if (block.size() != kBlockSize || read32(block.data()) != kBlockMagic) {
        return "the configuration block is not one this viewer knows";
    }
    if (read16(block.data() + 4) != kBlockVersion || read16(block.data() + 6) != kParameterCount) {
        return "the configuration block has another version or parameter count";
    }
    return "";
}

}  // namespace

ParameterView describeParameters(const std::vector<uint8_t>& recorded,
                                 const RunningConfiguration& controller) {
    ParameterView view;
    view.error = checkBlock(recorded);
    if (!view.error.empty()) return view;
    view.decoded = true;
    view.checksum = read32(recorded.data() + kBlockSize - 4);

    std::vector<uint8_t> running;
    view.haveRunning = controller && controller(&running) && checkBlock(running).empty();
    for (size_t i = 0; i < kParameterCount; ++i) {
        ParameterRow row;
        row.name = kParameterNames[i];
        row.recorded = read32(recorded.data() + kValuesOffset + 4 * i);
        if (view.haveRunning) {
            row.haveRunning = true;
            row.running = read32(running.data() + kValuesOffset + 4 * i);
            if (row.running != row.recorded) view.differs = true;
        }
        view.rows.push_back(row);
    }
    return view;
}

}  // namespace viewer
}  // namespace panelsquire
