/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/LogMetadata.h"

#include <cstring>

#include "emulator/controller/ConfigBlock.h"
#include "emulator/recording/LittleEndian.h"
#include "emulator/recording/RecordingFormat.h"

namespace glintPad {
namespace emulator {

void encodeLogMetadata(const PanelConfig& config, uint8_t* out) {
    memset(out, 0, kLogMetadataSize);
    putLe32(out, kLogMetadataMagic);
    putLe16(out + 4, kLogMetadataVersion);
    putLe16(out + 6, static_cast<uint16_t>(kLogMetadataSize));
    putLe16(out + 8, static_cast<uint16_t>(config[kRows]));
    putLe16(out + 10, static_cast<uint16_t>(config[kColumns]));
    out[12] = kElementTypeUnsigned;
    out[13] = sizeof(uint16_t);
    out[14] = kByteOrderLittleEndian;
    putLe32(out + 16, config[kReportRateHz]);
    putLe32(out + 20,
            static_cast<uint32_t>(format::framePacketSize(config[kRows], config[kColumns])));
    putLe16(out + 24, kFramePacketFormatVersion);
    putLe16(out + 26, static_cast<uint16_t>(format::kFrameNodesOffset));
    putLe16(out + 28, static_cast<uint16_t>(format::kTouchSlots));
    putLe16(out + 30, static_cast<uint16_t>(format::kTouchSlotSize));
    putLe32(out + 32, configChecksum(config));
    putLe16(out + 36, kConfigBlockVersion);
}

}  // namespace emulator
}  // namespace glintPad
