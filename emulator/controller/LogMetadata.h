/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log metadata block that getConfigDataEx answers for kLogMetadataType. The service puts
 * it in the configuration packet at the head of every recording, so a recording says how to
 * read its frames and which configuration made them. Little-endian, kLogMetadataSize bytes:
 *
 *   0   u32  magic 0x644D674C, the bytes "LgMd"
 *   4   u16  metadata version, 1
 *   6   u16  block length in bytes, 40
 *   8   u16  rows of sensing nodes
 *   10  u16  columns of sensing nodes
 *   12  u8   node element type: 1 unsigned integer, 2 signed (deltas)
 *   13  u8   node element size in bytes: 2
 *   14  u8   byte order: 0 little-endian
 *   15  u8   data kind: 0 raw, 1 baseline, 2 delta (as a frame's data byte)
 *   16  u32  report rate in frames per second
 *   20  u32  frame packet size in bytes for this panel
 *   24  u16  frame packet format version, 2 (recordingformat/Layout.h)
 *   26  u16  offset of the nodes in a frame packet (row by row)
 *   28  u16  touch slots per frame packet
 *   30  u16  bytes per touch slot
 *   32  u32  configuration checksum (ConfigBlock.h), also in every frame packet
 *   36  u16  configuration block version
 *   38  u16  0
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_LOGMETADATA_H
#define GLINTPAD_EMULATOR_CONTROLLER_LOGMETADATA_H

#include <cstddef>
#include <cstdint>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>

#include "emulator/controller/ConfigParameters.h"

namespace glintPad {
namespace emulator {

constexpr char kLogMetadataType[] = "configuration:runtime:algologmeta";
constexpr uint32_t kLogMetadataMagic = recordingformat::kMetadataMagic;
constexpr uint16_t kLogMetadataVersion = 1;
constexpr size_t kLogMetadataSize = recordingformat::kMetadataMinSize;
constexpr uint8_t kElementTypeUnsigned = recordingformat::kElementUnsigned;
constexpr uint8_t kByteOrderLittleEndian = 0;
constexpr uint16_t kFramePacketFormatVersion = recordingformat::kFramePacketFormatVersion;

// Writes the metadata of a panel that runs config and records kind into out,
// kLogMetadataSize bytes.
void encodeLogMetadata(const PanelConfig& config, recordingformat::DataKind kind, uint8_t* out);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_LOGMETADATA_H
