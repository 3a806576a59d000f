/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/BaselineTracker.h"

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

#include <cstring>

namespace glintPad {
namespace emulator {

using recordingformat::DataKind;

namespace {

// Keeps a reference per node in 1/256 counts that trails the raw frames, and builds baseline and
// delta packets by rewriting the nodes in a copy of the raw packet.
int32_t rawNode(const uint8_t* packet, size_t i) {
    return recordingformat::getLe16(packet + recordingformat::kFrameNodesOffset + 2 * i);
}

}  // namespace

void BaselineTracker::update(const uint8_t* rawPacket, uint32_t weight, uint16_t touchThreshold) {
    const int64_t held = int64_t(touchThreshold) * 256;
    for (size_t i = 0; i < mBaseline.size(); ++i) {
        const int64_t difference = int64_t(rawNode(rawPacket, i)) * 256 - mBaseline[i];
        if (difference >= held) continue;
        // With weight 64 and a node 40 counts above its baseline, difference is 10240 and the
        // baseline rises by 2560, which is 10 counts.
        mBaseline[i] += difference * int64_t(weight) / 256;
    }
}

void BaselineTracker::derive(const uint8_t* rawPacket, size_t length, DataKind kind,
                             uint8_t* out) const {
    memcpy(out, rawPacket, length);
    const bool nodesSigned = recordingformat::dataKindIsSigned(kind);
    recordingformat::putFrameData(out, kind, nodesSigned);
    for (size_t i = 0; i < mBaseline.size(); ++i) {
        // Adding 128 before the division rounds to the nearest count: a stored 2688 (10.5 counts)
        // becomes 2816 / 256 = 11.
        const int32_t baseline = static_cast<int32_t>((mBaseline[i] + 128) / 256);
        const int32_t value = kind == DataKind::kDelta ? rawNode(rawPacket, i) - baseline : baseline;
        recordingformat::putFrameNode(out, nodesSigned, i, value);
    }
}

}  // namespace emulator
}  // namespace glintPad
