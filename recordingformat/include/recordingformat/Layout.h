/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The byte layout of a recording file, for writers and readers alike (docs/recording-format.md
 * explains it for tool writers). Packets.h encodes and decodes whole packets on top of it. A file
 * is a sequence of packets; every packet starts with the same three little-endian words, so a
 * reader can walk a file and skip types it does not know:
 *
 *   0  type      0x0000A000 configuration, 0x0000A001 frame, 0x0000A002 end of recording,
 *                0x0000A003 pipeline state, 0x0000A004 truth, 0x0000A005 marker
 *   4  zero
 *   8  length    of the whole packet in bytes, these twelve included
 */

#ifndef RECORDINGFORMAT_LAYOUT_H
#define RECORDINGFORMAT_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace recordingformat {

constexpr uint32_t kTypeConfiguration = 0x0000A000;
constexpr uint32_t kTypeFrame = 0x0000A001;
constexpr uint32_t kTypeEnd = 0x0000A002;
// The touch pipeline's state at the head of a file or segment, so that a re-run can start
// where the recording started.
constexpr uint32_t kTypePipelineState = 0x0000A003;
// "PlSt", then the state (the touch pipeline library encodes and decodes it, and
// docs/recording-format.md lays it out).
constexpr uint32_t kPipelineStateMagic = 0x74536C50;
constexpr size_t kPipelineStateMagicOffset = 12;
// What really touched the panel in the frame just before this packet (emulated panels only).
constexpr uint32_t kTypeTruth = 0x0000A004;
// A text a client put into the recording; it belongs to the frame that follows it.
constexpr uint32_t kTypeMarker = 0x0000A005;

constexpr size_t kPacketHeaderSize = 12;
constexpr size_t kTypeOffset = 0;
constexpr size_t kZeroOffset = 4;
constexpr size_t kLengthOffset = 8;

// Frame packet: "FrmS", then the frame's own fields.
constexpr uint32_t kFrameMagic = 0x536D7246;
constexpr size_t kFrameMagicOffset = 12;
constexpr size_t kFrameNumberOffset = 16;      // u64, counts every frame the panel produced
constexpr size_t kFrameTimestampOffset = 24;   // u64, CLOCK_MONOTONIC nanoseconds
constexpr size_t kFrameDroppedOffset = 32;     // u32, frames this recording lost before this one
constexpr size_t kFrameRowsOffset = 36;        // u16
constexpr size_t kFrameColumnsOffset = 38;     // u16
constexpr size_t kFrameTouchCountOffset = 40;  // u16, valid touch slots
constexpr size_t kFrameTouchSlotsOffset = 42;  // u8, touch slots in the packet
// u8: the data kind in the low bits, kNodesSigned when the nodes are two's complement. Older
// writers left it 0 (the high byte of a 16-bit slot count), which reads as raw, unsigned.
constexpr size_t kFrameDataOffset = 43;
constexpr uint8_t kDataKindMask = 0x0F;
constexpr uint8_t kNodesSigned = 0x80;
constexpr size_t kFrameChecksumOffset = 44;  // u32, configuration checksum
constexpr size_t kFrameNodesOffset = 48;     // rows x columns 16-bit, row by row
constexpr size_t kTouchSlots = 10;
constexpr size_t kTouchSlotSize = 8;  // id, x, y (node units, 8.8 fixed point), strength

// Configuration packet: built by the service; the logger only checks its framing.
constexpr uint32_t kConfigurationMagic = 0x53676643;  // "CfgS"
constexpr size_t kConfigurationMagicOffset = 12;
constexpr size_t kConfigurationSectionSizeOffset = 16;  // u32 P + 20
constexpr size_t kConfigurationEntrySizeOffset = 24;    // u32 P + 12
constexpr size_t kConfigurationBlockSizeOffset = 28;    // u32 N, the parameter block's length
constexpr size_t kConfigurationBlockOffset = 32;        // N bytes, then zeros up to 4

// Log metadata, after the padded parameter block (docs/controller.md lays it out).
constexpr uint32_t kMetadataMagic = 0x644D674C;  // "LgMd"
constexpr size_t kMetadataMinSize = 40;
constexpr uint8_t kElementUnsigned = 1;
constexpr uint8_t kElementSigned = 2;
// 2: the byte at kFrameDataOffset holds the data kind. Frames of version 1 read as raw.
constexpr uint16_t kFramePacketFormatVersion = 2;

// End packet: "EndS", then what the recording kept and lost.
constexpr uint32_t kEndMagic = 0x53646E45;
constexpr size_t kEndMagicOffset = 12;
constexpr size_t kEndFramesWrittenOffset = 16;  // u64, frames the recording wrote, all files
constexpr size_t kEndFramesDroppedOffset = 24;  // u64, frames the whole recording lost
constexpr size_t kEndWriteErrorsOffset = 32;    // u32, failed writes of the whole recording
constexpr size_t kEndPacketSize = 36;

// Truth packet: "TrtS", the frame it describes, then one entry per contact. Readers take the
// entry size from the packet, so a later writer may append fields to an entry.
constexpr uint32_t kTruthMagic = 0x53747254;
constexpr size_t kTruthMagicOffset = 12;
constexpr size_t kTruthFrameNumberOffset = 16;  // u64, the number of the frame before it
constexpr size_t kTruthCountOffset = 24;        // u16, contacts
constexpr size_t kTruthEntrySizeOffset = 26;    // u16, bytes of one entry, at least 16
constexpr size_t kTruthEntriesOffset = 28;
constexpr size_t kTruthEntrySize = 16;
// In an entry: u16 id, u8 kind (0 finger, 1 palm, 2 weak), u8 zero, i32 x and i32 y (column
// and row in 1/256 node, signed: a stroke may start beside the panel), u16 strength in
// counts, u16 spread (the blob's sigma) in 1/256 node.
constexpr size_t kTruthIdOffset = 0;
constexpr size_t kTruthKindOffset = 2;
constexpr size_t kTruthXOffset = 4;
constexpr size_t kTruthYOffset = 8;
constexpr size_t kTruthStrengthOffset = 12;
constexpr size_t kTruthSpreadOffset = 14;
constexpr size_t kMaxTruthContacts = 256;

// Marker packet: "MrkS", the frame it precedes, then the text (UTF-8, no terminator), padded
// with zeros to four bytes.
constexpr uint32_t kMarkerMagic = 0x536B724D;
constexpr size_t kMarkerMagicOffset = 12;
constexpr size_t kMarkerFrameNumberOffset = 16;  // u64, the number of the frame after it
constexpr size_t kMarkerTextLengthOffset = 24;   // u16, bytes of text
constexpr size_t kMarkerZeroOffset = 26;         // u16 zero
constexpr size_t kMarkerTextOffset = 28;
constexpr size_t kMaxMarkerText = 256;

// The touch slots follow the nodes, padded to four bytes.
constexpr size_t touchSlotsOffset(size_t rows, size_t columns) {
    return kFrameNodesOffset + ((rows * columns * 2 + 3) & ~size_t(3));
}

// Bytes of one frame packet for a panel of rows x columns nodes.
constexpr size_t framePacketSize(size_t rows, size_t columns) {
    return touchSlotsOffset(rows, columns) + kTouchSlots * kTouchSlotSize;
}

// The most a reader takes for one packet of each type, so that a file's length word cannot
// make it allocate without end. A frame is held to the size the configuration packet's
// metadata gives, when it gives one, and never more than a panel of 1024 x 1024 nodes.
constexpr size_t kMaxFramePacketSize = framePacketSize(1024, 1024);
constexpr size_t kMaxConfigurationPacketSize = 1u << 20;
constexpr size_t kMaxEndPacketSize = 4096;
constexpr size_t kMaxPipelineStatePacketSize = 4u << 20;
constexpr size_t kMaxTruthPacketSize = 64u << 10;
constexpr size_t kMaxMarkerPacketSize = 64u << 10;
// Types this reader does not know yet.
constexpr size_t kMaxOtherPacketSize = 16u << 20;

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_LAYOUT_H
