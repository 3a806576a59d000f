/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Whole packets of a recording, encoded and decoded: frames with their nodes and touch
 * slots, the end packet, the configuration packet and the log metadata inside it. Layout.h
 * has the byte offsets; docs/recording-format.md explains them. Decoders check a packet's
 * type, magic and size against its own fields and answer false for anything else, so they
 * are safe on bytes from any file. Nothing here allocates except where a vector is answered.
 */

#ifndef RECORDINGFORMAT_PACKETS_H
#define RECORDINGFORMAT_PACKETS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recordingformat {

// What a frame's nodes hold. The codes are those of the frame packet's data byte.
enum class DataKind : uint8_t {
    kRaw = 0,       // counts as the panel measured them
    kBaseline = 1,  // the reference the controller tracks the raw counts with
    kDelta = 2,     // raw minus baseline, signed; a touch is positive
};

// "raw", "baseline", "delta"; "unknown" for a code no writer uses.
const char* dataKindName(DataKind kind);
// False for a name that is none of the three.
bool parseDataKind(const std::string& name, DataKind* kind);
// Deltas are signed, the other kinds are not.
inline bool dataKindIsSigned(DataKind kind) {
    return kind == DataKind::kDelta;
}

// One touch slot: x is the column and y the row, in nodes as 8.8 fixed point.
struct TouchSlot {
    uint16_t id = 0;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t strength = 0;
};

struct FrameHeader {
    uint64_t number = 0;       // counts every frame the panel produced
    uint64_t timestampNs = 0;  // CLOCK_MONOTONIC
    uint32_t droppedBefore = 0;
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t touchCount = 0;  // valid slots, at most kTouchSlots
    DataKind kind = DataKind::kRaw;
    bool nodesSigned = false;
    uint32_t configChecksum = 0;
};

// A frame with its values widened: unsigned nodes read 0..65535, signed ones -32768..32767.
struct Frame {
    FrameHeader header;
    std::vector<int32_t> nodes;      // rows x columns, row by row
    std::vector<TouchSlot> touches;  // the valid slots only
};

// False unless packet is a well-formed frame packet (its length fits its rows and columns).
bool decodeFrameHeader(const uint8_t* packet, size_t length, FrameHeader* header);
bool decodeFrame(const uint8_t* packet, size_t length, Frame* frame);
// The valid touch slots of a packet whose header decoded as header, without its nodes.
void decodeTouchSlots(const uint8_t* packet, const FrameHeader& header,
                      std::vector<TouchSlot>* touches);

// For writers that fill a packet in place: framePacketSize(rows, columns) bytes, zeroed by
// the caller. The header writes the framing too; nodes are stored as 16 bits, clamped to the
// range of header.nodesSigned.
void encodeFrameHeader(const FrameHeader& header, uint8_t* packet);
void putFrameNode(uint8_t* packet, bool nodesSigned, size_t index, int32_t value);
// A whole frame's nodes, from the first on, in one call: what putFrameNode does for each.
void putFrameNodes(uint8_t* packet, bool nodesSigned, const int32_t* values, size_t count);
void putRawFrameNodes(uint8_t* packet, const uint16_t* values, size_t count);
void putTouchSlot(uint8_t* packet, uint16_t rows, uint16_t columns, size_t slot,
                  const TouchSlot& touch);
// Marks what a packet's nodes hold.
void putFrameData(uint8_t* packet, DataKind kind, bool nodesSigned);
// Each logger fills in its own count of lost frames.
void putFrameDroppedBefore(uint8_t* packet, uint32_t dropped);

// The whole packet for a frame; the touch count is that of frame.touches (at most ten kept).
std::vector<uint8_t> encodeFrame(const Frame& frame);

// What the end packet says about the whole recording.
struct EndCounts {
    uint64_t framesWritten = 0;
    uint64_t framesDropped = 0;
    uint32_t writeErrors = 0;
};

void encodeEndPacket(const EndCounts& counts, uint8_t* packet);  // kEndPacketSize bytes
bool decodeEndPacket(const uint8_t* packet, size_t length, EndCounts* counts);

// The log metadata that the controller hands the service for the configuration packet.
struct LogMetadata {
    uint16_t version = 1;
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint8_t elementType = 1;  // kElementUnsigned or kElementSigned
    uint8_t elementSize = 2;
    uint8_t byteOrder = 0;  // little-endian
    DataKind kind = DataKind::kRaw;
    uint32_t reportRateHz = 0;
    uint32_t framePacketSize = 0;
    uint16_t framePacketFormatVersion = 0;
    uint16_t nodesOffset = 0;
    uint16_t touchSlots = 0;
    uint16_t touchSlotSize = 0;
    uint32_t configChecksum = 0;
    uint16_t configBlockVersion = 0;
};

void encodeLogMetadata(const LogMetadata& metadata, uint8_t* out);  // kMetadataMinSize bytes
// False unless the block starts with the metadata magic and holds at least what it says.
bool decodeLogMetadata(const uint8_t* data, size_t length, LogMetadata* metadata);

struct ConfigurationPacket {
    std::vector<uint8_t> parameters;  // the controller's parameter block, as it stands
    std::vector<uint8_t> metadata;    // what follows the padded parameters
    bool hasMetadata = false;         // the metadata decoded
    LogMetadata decoded;
};

// False unless the packet's framing and inner lengths agree with each other.
bool decodeConfigurationPacket(const uint8_t* packet, size_t length, ConfigurationPacket* out);
// For tools and tests; the service builds its own at preparation.
std::vector<uint8_t> encodeConfigurationPacket(const std::vector<uint8_t>& parameters,
                                               const std::vector<uint8_t>& metadata);

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_PACKETS_H
