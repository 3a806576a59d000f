/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The pipeline-state packet, little-endian:
 *
 *   0    u32  type 0x0000A003      4  u32 0      8  u32 length of the whole packet
 *   12   u32  magic "PlSt"
 *   16   u16  version 1
 *   18   u16  rows                 20 u16 columns
 *   22   u16  held touches (0..10) 24 u16 calibration frames left   26 u16 next id
 *   28   u64  number of the frame the state precedes
 *   36   u16  configuration block bytes (0 or 60)                    38 u16 0
 *   40   10 touch slots of 8 bytes (id, x, y, strength), the unused ones zero
 *   120  the configuration block, when there is one
 *   then rows x columns i32 baseline, in 1/256 counts
 */

#include <touchpipeline/PipelineState.h>

#include <cstring>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <touchpipeline/PipelineConfig.h>

namespace touchpipeline {

using namespace recordingformat;

namespace {

constexpr uint32_t kStateMagic = kPipelineStateMagic;
constexpr uint16_t kStateVersion = 1;
constexpr size_t kMagicOffset = kPipelineStateMagicOffset;
constexpr size_t kVersionOffset = 16;
constexpr size_t kRowsOffset = 18;
constexpr size_t kColumnsOffset = 20;
constexpr size_t kTouchCountOffset = 22;
constexpr size_t kCalibrationOffset = 24;
constexpr size_t kNextIdOffset = 26;
constexpr size_t kFrameNumberOffset = 28;
constexpr size_t kBlockSizeOffset = 36;
constexpr size_t kSlotsOffset = 40;
// Where the variable part begins. Every fixed field and touch slot lies below this offset, so one
// length test covers reading them all.
constexpr size_t kFixedSize = kSlotsOffset + kMaxTouches * kTouchSlotSize;

}  // namespace

// Touches are compared slot by slot, so the same touches in another order count as different.
bool PipelineState::operator==(const PipelineState& o) const {
    if (rows != o.rows || columns != o.columns || baseline != o.baseline ||
        calibrationFramesLeft != o.calibrationFramesLeft || nextId != o.nextId ||
        touches.size() != o.touches.size()) {
        return false;
    }
    // The sizes were found equal above, which keeps the index into o.touches within bounds.
    for (size_t i = 0; i < touches.size(); ++i) {
        const TouchSlot& a = touches[i];
        const TouchSlot& b = o.touches[i];
        if (a.id != b.id || a.x != b.x || a.y != b.y || a.strength != b.strength) return false;
    }
    return true;
}

PipelineState initialState(uint16_t rows, uint16_t columns) {
    PipelineState state;
    state.rows = rows;
    state.columns = columns;
    // The cast makes the product a size_t; two uint16_t values would otherwise be multiplied as
    // int, which large sizes can overflow.
    state.baseline.assign(size_t(rows) * columns, 0);
    return state;
}

// The one place where the length is worked out, shared by encoder and decoder. A 16 x 32 panel
// without a block takes 120 + 4 * 512 = 2168 bytes, and 2228 with one.
size_t statePacketSize(uint16_t rows, uint16_t columns, bool withConfigBlock) {
    return kFixedSize + (withConfigBlock ? kConfigBlockSize : 0) + 4 * size_t(rows) * columns;
}

void encodeStatePacket(const StatePacketFields& fields, uint8_t* out) {
    encodeStatePacket(fields.frameNumber, fields.state, fields.configBlock, out);
}

// The caller owns out and must provide at least statePacketSize() bytes for the same rows, columns
// and block. Panel size and touch ids are not checked here, so a state outside the decoder's
// limits is written but refused when read back.
void encodeStatePacket(uint64_t frameNumber, const PipelineState& s,
                       const std::vector<uint8_t>& configBlock, uint8_t* out) {
    // A block of any other size is treated as absent, and the packet then says 0 bytes.
    const bool withBlock = configBlock.size() == kConfigBlockSize;
    const size_t size = statePacketSize(s.rows, s.columns, withBlock);
    // Zeroes the reserved fields and the unused touch slots, which nothing below writes. The block
    // and baseline need no clearing, as they are written in full.
    memset(out, 0, kFixedSize);
    putLe32(out + kTypeOffset, kTypePipelineState);
    putLe32(out + kLengthOffset, static_cast<uint32_t>(size));
    putLe32(out + kMagicOffset, kStateMagic);
    putLe16(out + kVersionOffset, kStateVersion);
    putLe16(out + kRowsOffset, s.rows);
    putLe16(out + kColumnsOffset, s.columns);
    // Touches past the tenth are left out; their slots would run into the block or the baseline.
    const size_t touches = std::min<size_t>(s.touches.size(), kMaxTouches);
    putLe16(out + kTouchCountOffset, static_cast<uint16_t>(touches));
    putLe16(out + kCalibrationOffset, s.calibrationFramesLeft);
    putLe16(out + kNextIdOffset, s.nextId);
    putLe64(out + kFrameNumberOffset, frameNumber);
    putLe16(out + kBlockSizeOffset, withBlock ? kConfigBlockSize : 0);
    for (size_t i = 0; i < touches; ++i) {
        uint8_t* slot = out + kSlotsOffset + i * kTouchSlotSize;
        putLe16(slot, s.touches[i].id);
        putLe16(slot + 2, s.touches[i].x);
        putLe16(slot + 4, s.touches[i].y);
        putLe16(slot + 6, s.touches[i].strength);
    }
    uint8_t* at = out + kFixedSize;
    if (withBlock) {
        memcpy(at, configBlock.data(), kConfigBlockSize);
        at += kConfigBlockSize;
    }
    const size_t nodes = size_t(s.rows) * s.columns;
    for (size_t i = 0; i < nodes; ++i) {
        // A baseline shorter than the panel is filled up with zeros, so the packet still has the
        // length it declares.
        putLe32(at + 4 * i, static_cast<uint32_t>(i < s.baseline.size() ? s.baseline[i] : 0));
    }
}

std::vector<uint8_t> encodeStatePacket(const StatePacketFields& fields) {
    // Must be the same test as in the overload that writes into a buffer, or the vector would be
    // sized for a different packet than the one written.
    const bool withBlock = fields.configBlock.size() == kConfigBlockSize;
    std::vector<uint8_t> packet(
            statePacketSize(fields.state.rows, fields.state.columns, withBlock));
    encodeStatePacket(fields, packet.data());
    return packet;
}

// Returns false for anything that is not a complete, well-formed state packet. The result is built
// in a local and moved out at the end, so fields is untouched on failure.
bool decodeStatePacket(const uint8_t* packet, size_t length, StatePacketFields* fields) {
    // The length is tested first because the reads after it rely on the fixed part being there.
    // The declared length must then equal the real one exactly.
    if (length < kFixedSize || getLe32(packet + kTypeOffset) != kTypePipelineState ||
        getLe32(packet + kLengthOffset) != length ||
        getLe32(packet + kMagicOffset) != kStateMagic ||
        getLe16(packet + kVersionOffset) != kStateVersion) {
        return false;
    }
    const uint16_t rows = getLe16(packet + kRowsOffset);
    const uint16_t columns = getLe16(packet + kColumnsOffset);
    const uint16_t touches = getLe16(packet + kTouchCountOffset);
    const uint16_t blockSize = getLe16(packet + kBlockSizeOffset);
    // Bounds the panel and the touch count before anything is sized from them: at most 256 x 256
    // nodes and ten slots.
    if (rows == 0 || columns == 0 || rows > kMaxNodesPerSide || columns > kMaxNodesPerSide ||
        touches > kMaxTouches || (blockSize != 0 && blockSize != kConfigBlockSize) ||
        getLe16(packet + kCalibrationOffset) > kCalibrationFrames) {
        return false;
    }
    // An exact match lets the block and baseline be read below without further bounds checks, and
    // refuses trailing bytes.
    if (length != statePacketSize(rows, columns, blockSize != 0)) return false;
    StatePacketFields f;
    f.frameNumber = getLe64(packet + kFrameNumberOffset);
    PipelineState& s = f.state;
    s.rows = rows;
    s.columns = columns;
    s.calibrationFramesLeft = getLe16(packet + kCalibrationOffset);
    s.nextId = getLe16(packet + kNextIdOffset);
    s.touches.resize(touches);
    for (size_t i = 0; i < touches; ++i) {
        const uint8_t* slot = packet + kSlotsOffset + i * kTouchSlotSize;
        s.touches[i] =
                TouchSlot{getLe16(slot), getLe16(slot + 2), getLe16(slot + 4), getLe16(slot + 6)};
        // The encoder leaves unused slots zero, so id 0 within the counted touches cannot be a
        // held touch.
        if (s.touches[i].id == 0) return false;
    }
    const uint8_t* at = packet + kFixedSize;
    if (blockSize != 0) {
        f.configBlock.assign(at, at + kConfigBlockSize);
        at += kConfigBlockSize;
    }
    const size_t nodes = size_t(rows) * columns;
    s.baseline.resize(nodes);
    for (size_t i = 0; i < nodes; ++i) {
        // A stored value with its top bit set turns negative here and is refused by the range
        // check, whose upper end is 65535 * 256 = 16776960.
        s.baseline[i] = static_cast<int32_t>(getLe32(at + 4 * i));
        // A baseline is a count of a 16-bit node: anything else is no state of ours.
        if (s.baseline[i] < 0 || s.baseline[i] > 65535 * 256) return false;
    }
    *fields = std::move(f);
    return true;
}

}  // namespace touchpipeline
