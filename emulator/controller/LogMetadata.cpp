/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/LogMetadata.h"

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>

#include "emulator/controller/ConfigBlock.h"

namespace glintPad {
namespace emulator {

// Gathers what a reader needs to decode a recording's frames: the panel size and report rate from
// the configuration, the frame layout from the recordingformat constants, and a checksum that ties
// the recording to its configuration. The fields are collected in a recordingformat::LogMetadata,
// which the library's encoder then writes to out.
void encodeLogMetadata(const PanelConfig& config, recordingformat::DataKind kind, uint8_t* out) {
    recordingformat::LogMetadata m;
    m.version = kLogMetadataVersion;
    m.rows = static_cast<uint16_t>(config[kRows]);
    m.columns = static_cast<uint16_t>(config[kColumns]);
    m.elementType = recordingformat::dataKindIsSigned(kind) ? recordingformat::kElementSigned
                                                            : kElementTypeUnsigned;
    m.kind = kind;
    m.elementSize = sizeof(uint16_t);
    m.byteOrder = kByteOrderLittleEndian;
    m.reportRateHz = config[kReportRateHz];
    // The size follows from m.rows and m.columns, so both must be set before this line.
    m.framePacketSize = static_cast<uint32_t>(recordingformat::framePacketSize(m.rows, m.columns));
    m.framePacketFormatVersion = kFramePacketFormatVersion;
    m.nodesOffset = static_cast<uint16_t>(recordingformat::kFrameNodesOffset);
    m.touchSlots = static_cast<uint16_t>(recordingformat::kTouchSlots);
    m.touchSlotSize = static_cast<uint16_t>(recordingformat::kTouchSlotSize);
    m.configChecksum = configChecksum(config);
    m.configBlockVersion = kConfigBlockVersion;
    recordingformat::encodeLogMetadata(m, out);
}

}  // namespace emulator
}  // namespace glintPad
