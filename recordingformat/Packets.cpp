/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <recordingformat/Packets.h>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

#include <algorithm>
#include <cstring>

namespace recordingformat {

namespace {

// Converts frames, end counts, log metadata and configuration blocks between their structs and
// little-endian packet bytes at fixed offsets. The decoders that return bool test length and magic
// first and answer false to a packet they do not accept. The encoders write into memory the caller
// has sized, except encodeFrame and encodeConfigurationPacket, which build a zeroed vector of
// their own. A whole frame goes through encodeFrameHeader and then through the node and touch slot
// functions. Kind codes read from bytes must pass knownKind before they are cast to DataKind.
bool knownKind(uint8_t code) {
    return code <= static_cast<uint8_t>(DataKind::kDelta);
}

}  // namespace

// parseDataKind compares its input with these names, so changing one here also changes what is
// parsed.
const char* dataKindName(DataKind kind) {
    switch (kind) {
        case DataKind::kRaw:
            return "raw";
        case DataKind::kBaseline:
            return "baseline";
        case DataKind::kDelta:
            return "delta";
    }
    // Reached by a value outside the three cases, which a cast from an integer can produce.
    return "unknown";
}

// Asks dataKindName for each kind's name and compares exactly, case included. *kind stays as it
// was when none matches. A new kind has to be added to this list as well as to the switch.
bool parseDataKind(const std::string& name, DataKind* kind) {
    for (DataKind k : {DataKind::kRaw, DataKind::kBaseline, DataKind::kDelta}) {
        if (name == dataKindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// Stores the fields first and makes its last test, the exact length, from the rows and columns
// just stored. A false can therefore leave *header filled, so callers must go by the result alone.
bool decodeFrameHeader(const uint8_t* packet, size_t length, FrameHeader* header) {
    // Comes first, so that a packet too short to reach its nodes is turned away before a field of
    // it is read.
    if (length < kFrameNodesOffset) return false;
    if (getLe32(packet + kTypeOffset) != kTypeFrame) return false;
    if (getLe32(packet + kFrameMagicOffset) != kFrameMagic) return false;
    const uint8_t data = packet[kFrameDataOffset];
    // One byte carries both the kind, under kDataKindMask, and the sign flag kNodesSigned, so the
    // kind is separated before it is judged.
    const uint8_t kind = data & kDataKindMask;
    // A kind this reader does not know cannot be shown for what it is.
    if (!knownKind(kind)) return false;
    header->number = getLe64(packet + kFrameNumberOffset);
    header->timestampNs = getLe64(packet + kFrameTimestampOffset);
    header->droppedBefore = getLe32(packet + kFrameDroppedOffset);
    header->rows = getLe16(packet + kFrameRowsOffset);
    header->columns = getLe16(packet + kFrameColumnsOffset);
    header->touchCount = getLe16(packet + kFrameTouchCountOffset);
    header->kind = static_cast<DataKind>(kind);
    header->nodesSigned = (data & kNodesSigned) != 0;
    header->configChecksum = getLe32(packet + kFrameChecksumOffset);
    // Equality, not a minimum: a packet with a byte too many fails just as one cut short does.
    // decodeFrame and decodeTouchSlots make no length test of their own and rely on this one.
    return length == framePacketSize(header->rows, header->columns);
}

bool decodeFrame(const uint8_t* packet, size_t length, Frame* frame) {
    if (!decodeFrameHeader(packet, length, &frame->header)) return false;
    const FrameHeader& h = frame->header;
    // Widened before multiplying, because two uint16_t values are multiplied as int, and 65535
    // times 65535 does not fit in 32 bits with a sign.
    const size_t count = size_t(h.rows) * h.columns;
    // A Frame passed in again keeps its storage where that is large enough, so one Frame can serve
    // a whole walk.
    frame->nodes.resize(count);
    const uint8_t* nodes = packet + kFrameNodesOffset;
    int32_t* out = frame->nodes.data();
    // One loop per signedness, so that each widens a run of nodes at a time.
    if (h.nodesSigned) {
        // The cast to int16_t brings in the sign: stored bytes FF FF become -1 here and 65535 in
        // the unsigned loop.
        for (size_t i = 0; i < count; ++i) out[i] = int16_t(getLe16(nodes + 2 * i));
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = getLe16(nodes + 2 * i);
    }
    decodeTouchSlots(packet, h, &frame->touches);
    return true;
}

// Takes no packet length, so the caller must already have checked the packet against the size that
// h implies, as decodeFrame does through decodeFrameHeader.
void decodeTouchSlots(const uint8_t* packet, const FrameHeader& h,
                      std::vector<TouchSlot>* touches) {
    const uint8_t* slots = packet + touchSlotsOffset(h.rows, h.columns);
    // The count comes from the packet and may exceed kTouchSlots; the cap keeps the loop inside
    // the slot area. The header still holds the count as stated.
    const size_t count = std::min<size_t>(h.touchCount, kTouchSlots);
    touches->resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* slot = slots + i * kTouchSlotSize;
        (*touches)[i] =
                TouchSlot{getLe16(slot), getLe16(slot + 2), getLe16(slot + 4), getLe16(slot + 6)};
    }
}

// Writes the common packet header and the frame's own fields, but no nodes and no touch slots.
// Bytes it does not set keep their old content, so a new packet should come in zeroed, as it does
// from encodeFrame.
void encodeFrameHeader(const FrameHeader& h, uint8_t* packet) {
    putLe32(packet + kTypeOffset, kTypeFrame);
    putLe32(packet + kZeroOffset, 0);
    putLe32(packet + kLengthOffset, static_cast<uint32_t>(framePacketSize(h.rows, h.columns)));
    putLe32(packet + kFrameMagicOffset, kFrameMagic);
    putLe64(packet + kFrameNumberOffset, h.number);
    putLe64(packet + kFrameTimestampOffset, h.timestampNs);
    putLe32(packet + kFrameDroppedOffset, h.droppedBefore);
    putLe16(packet + kFrameRowsOffset, h.rows);
    putLe16(packet + kFrameColumnsOffset, h.columns);
    putLe16(packet + kFrameTouchCountOffset, h.touchCount);
    // The number of slots the packet has room for, whatever h.touchCount says is in use.
    packet[kFrameTouchSlotsOffset] = static_cast<uint8_t>(kTouchSlots);
    putFrameData(packet, h.kind, h.nodesSigned);
    putLe32(packet + kFrameChecksumOffset, h.configChecksum);
}

namespace {

// Stores values from nodes on as 16 bits each, clamped to the range of their signedness.
void putClampedNodes(uint8_t* nodes, bool nodesSigned, const int32_t* values, size_t count) {
    // Clamping comes before the cast to 16 bits, which would otherwise wrap. Signed, 40000 is
    // stored as 32767; unsigned, -5 is stored as 0. A signed -1 becomes FF FF, which decodeFrame
    // reads back as -1.
    const int32_t low = nodesSigned ? INT16_MIN : 0;
    const int32_t high = nodesSigned ? INT16_MAX : UINT16_MAX;
    for (size_t i = 0; i < count; ++i) {
        putLe16(nodes + 2 * i, static_cast<uint16_t>(std::clamp(values[i], low, high)));
    }
}

}  // namespace

// Overwrites a single node in place. The index counts nodes of two bytes each and is not checked,
// so it must be below rows times columns.
void putFrameNode(uint8_t* packet, bool nodesSigned, size_t index, int32_t value) {
    putClampedNodes(packet + kFrameNodesOffset + 2 * index, nodesSigned, &value, 1);
}

// Leaves the nodes past count unchanged. nodesSigned must match the flag in the packet's data
// byte, or a reader will widen the values differently.
void putFrameNodes(uint8_t* packet, bool nodesSigned, const int32_t* values, size_t count) {
    putClampedNodes(packet + kFrameNodesOffset, nodesSigned, values, count);
}

// Stores the values without clamping, so each must already be the 16-bit pattern that suits the
// packet's signedness.
void putRawFrameNodes(uint8_t* packet, const uint16_t* values, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // In little-endian memory the values already have the packet's byte order, so one copy gives
    // the same bytes as the loop below.
    memcpy(packet + kFrameNodesOffset, values, count * 2);
#else
    for (size_t i = 0; i < count; ++i) putLe16(packet + kFrameNodesOffset + 2 * i, values[i]);
#endif
}

// Rows and columns locate the slot area and must be those of the packet; slot must be below
// kTouchSlots. The touch count in the header is not updated, so decodeTouchSlots does not see a
// slot beyond it.
void putTouchSlot(uint8_t* packet, uint16_t rows, uint16_t columns, size_t slot,
                  const TouchSlot& touch) {
    uint8_t* at = packet + touchSlotsOffset(rows, columns) + slot * kTouchSlotSize;
    putLe16(at, touch.id);
    putLe16(at + 2, touch.x);
    putLe16(at + 4, touch.y);
    putLe16(at + 6, touch.strength);
}

// Replaces the whole byte, so both kind and signedness must be given even when just one of them
// changes.
void putFrameData(uint8_t* packet, DataKind kind, bool nodesSigned) {
    packet[kFrameDataOffset] =
            static_cast<uint8_t>(static_cast<uint8_t>(kind) | (nodesSigned ? kNodesSigned : 0));
}

void putFrameDroppedBefore(uint8_t* packet, uint32_t dropped) {
    putLe32(packet + kFrameDroppedOffset, dropped);
}

// The header's grid decides the size. Nodes the frame lacks stay zero and nodes beyond the grid
// are left out: a 2 by 3 grid with 4 nodes gets 2 zeros at its end.
std::vector<uint8_t> encodeFrame(const Frame& frame) {
    // Copied so that the touch count can be set to the number of touches really stored, whatever
    // frame.header says.
    FrameHeader h = frame.header;
    const size_t touches = std::min(frame.touches.size(), kTouchSlots);
    h.touchCount = static_cast<uint16_t>(touches);
    std::vector<uint8_t> packet(framePacketSize(h.rows, h.columns), 0);
    encodeFrameHeader(h, packet.data());
    const size_t count = std::min(frame.nodes.size(), size_t(h.rows) * h.columns);
    putFrameNodes(packet.data(), h.nodesSigned, frame.nodes.data(), count);
    for (size_t i = 0; i < touches; ++i) {
        putTouchSlot(packet.data(), h.rows, h.columns, i, frame.touches[i]);
    }
    return packet;
}

// packet must have room for kEndPacketSize bytes. Clearing them leaves the header's second word
// zero, which walkPackets requires.
void encodeEndPacket(const EndCounts& counts, uint8_t* packet) {
    memset(packet, 0, kEndPacketSize);
    putLe32(packet + kTypeOffset, kTypeEnd);
    putLe32(packet + kLengthOffset, kEndPacketSize);
    putLe32(packet + kEndMagicOffset, kEndMagic);
    putLe64(packet + kEndFramesWrittenOffset, counts.framesWritten);
    putLe64(packet + kEndFramesDroppedOffset, counts.framesDropped);
    putLe32(packet + kEndWriteErrorsOffset, counts.writeErrors);
}

// Accepts a packet longer than kEndPacketSize and ignores the surplus. The counts stay untouched
// on false.
bool decodeEndPacket(const uint8_t* packet, size_t length, EndCounts* counts) {
    if (length < kEndPacketSize || getLe32(packet + kTypeOffset) != kTypeEnd ||
        getLe32(packet + kEndMagicOffset) != kEndMagic) {
        return false;
    }
    counts->framesWritten = getLe64(packet + kEndFramesWrittenOffset);
    counts->framesDropped = getLe64(packet + kEndFramesDroppedOffset);
    counts->writeErrors = getLe32(packet + kEndWriteErrorsOffset);
    return true;
}

void encodeLogMetadata(const LogMetadata& m, uint8_t* out) {
    memset(out, 0, kMetadataMinSize);
    putLe32(out, kMetadataMagic);
    putLe16(out + 4, m.version);
    // The block states its own size, which decodeLogMetadata checks against the bytes it was
    // given.
    putLe16(out + 6, static_cast<uint16_t>(kMetadataMinSize));
    putLe16(out + 8, m.rows);
    putLe16(out + 10, m.columns);
    out[12] = m.elementType;
    out[13] = m.elementSize;
    out[14] = m.byteOrder;
    out[15] = static_cast<uint8_t>(m.kind);
    putLe32(out + 16, m.reportRateHz);
    putLe32(out + 20, m.framePacketSize);
    putLe16(out + 24, m.framePacketFormatVersion);
    putLe16(out + 26, m.nodesOffset);
    putLe16(out + 28, m.touchSlots);
    putLe16(out + 30, m.touchSlotSize);
    putLe32(out + 32, m.configChecksum);
    putLe16(out + 36, m.configBlockVersion);
}

bool decodeLogMetadata(const uint8_t* data, size_t length, LogMetadata* m) {
    if (length < kMetadataMinSize || getLe32(data) != kMetadataMagic) return false;
    const uint16_t stated = getLe16(data + 6);
    // A block larger than the minimum passes and its further bytes are ignored; one that claims
    // more than is present fails. The version is handed on without being judged.
    if (stated < kMetadataMinSize || stated > length) return false;
    if (!knownKind(data[15])) return false;
    m->version = getLe16(data + 4);
    m->rows = getLe16(data + 8);
    m->columns = getLe16(data + 10);
    m->elementType = data[12];
    m->elementSize = data[13];
    m->byteOrder = data[14];
    m->kind = static_cast<DataKind>(data[15]);
    m->reportRateHz = getLe32(data + 16);
    m->framePacketSize = getLe32(data + 20);
    m->framePacketFormatVersion = getLe16(data + 24);
    m->nodesOffset = getLe16(data + 26);
    m->touchSlots = getLe16(data + 28);
    m->touchSlotSize = getLe16(data + 30);
    m->configChecksum = getLe32(data + 32);
    m->configBlockVersion = getLe16(data + 36);
    return true;
}

bool decodeConfigurationPacket(const uint8_t* packet, size_t length, ConfigurationPacket* out) {
    if (length < kConfigurationBlockOffset || getLe32(packet + kTypeOffset) != kTypeConfiguration ||
        getLe32(packet + kLengthOffset) != length ||
        getLe32(packet + kConfigurationMagicOffset) != kConfigurationMagic) {
        return false;
    }
    // Held in 64 bits so that rounding up a size near the 32-bit limit cannot wrap to a small one.
    // A size of 5 is padded to 8, and 8 stays 8.
    const uint64_t size = getLe32(packet + kConfigurationBlockSizeOffset);
    const uint64_t padded = (size + 3) & ~uint64_t(3);
    if (kConfigurationBlockOffset + padded > length) return false;
    // The two inner lengths repeat the padded size; a packet that disagrees is not sound.
    if (getLe32(packet + kConfigurationSectionSizeOffset) != padded + 20 ||
        getLe32(packet + kConfigurationEntrySizeOffset) != padded + 12)
        return false;
    const uint8_t* parameters = packet + kConfigurationBlockOffset;
    // Takes the stated size without its padding, while the metadata starts after the padding. With
    // a size of 5, three bytes are passed over.
    out->parameters.assign(parameters, parameters + size);
    const uint8_t* metadata = parameters + padded;
    out->metadata.assign(metadata, packet + length);
    // Metadata that is absent or not understood does not fail the packet: its bytes are kept and
    // hasMetadata is false. Use out->decoded only when hasMetadata is true.
    out->hasMetadata = decodeLogMetadata(out->metadata.data(), out->metadata.size(), &out->decoded);
    return true;
}

// Lays the packet out as decodeConfigurationPacket expects it. With 5 parameter bytes the block is
// padded to 8, the entry size is 20 and the section size 28, while the block size stays 5.
std::vector<uint8_t> encodeConfigurationPacket(const std::vector<uint8_t>& parameters,
                                               const std::vector<uint8_t>& metadata) {
    const size_t padded = (parameters.size() + 3) & ~size_t(3);
    // The zero fill supplies the padding bytes and the header's second word, neither of which is
    // written below.
    std::vector<uint8_t> packet(kConfigurationBlockOffset + padded + metadata.size(), 0);
    uint8_t* p = packet.data();
    putLe32(p + kTypeOffset, kTypeConfiguration);
    putLe32(p + kLengthOffset, static_cast<uint32_t>(packet.size()));
    putLe32(p + kConfigurationMagicOffset, kConfigurationMagic);
    putLe32(p + kConfigurationSectionSizeOffset, static_cast<uint32_t>(padded + 20));
    putLe32(p + kConfigurationEntrySizeOffset, static_cast<uint32_t>(padded + 12));
    putLe32(p + kConfigurationBlockSizeOffset, static_cast<uint32_t>(parameters.size()));
    std::copy(parameters.begin(), parameters.end(), p + kConfigurationBlockOffset);
    std::copy(metadata.begin(), metadata.end(), p + kConfigurationBlockOffset + padded);
    return packet;
}

}  // namespace recordingformat
