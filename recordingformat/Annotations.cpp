/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <recordingformat/Annotations.h>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

#include <algorithm>

namespace recordingformat {

namespace {

// Both encoders call this once the packet has its final size, because the length field covers the
// whole packet, framing included, and framed() later demands exactly that value.
void putFraming(uint8_t* p, uint32_t type, size_t length, uint32_t magic) {
    putLe32(p + kTypeOffset, type);
    putLe32(p + kZeroOffset, 0);
    putLe32(p + kLengthOffset, static_cast<uint32_t>(length));
    putLe32(p + 12, magic);
}

// The minimum is tested first, so a short packet is refused before its header bytes are read;
// callers pass the offset where their variable part begins. The length must match exactly, so
// trailing bytes also refuse the packet.
bool framed(const uint8_t* p, size_t length, uint32_t type, uint32_t magic, size_t minimum) {
    return length >= minimum && getLe32(p + kTypeOffset) == type &&
           getLe32(p + kLengthOffset) == length && getLe32(p + 12) == magic;
}

}  // namespace

const char* truthKindName(TruthKind kind) {
    switch (kind) {
        case TruthKind::kFinger:
            return "finger";
        case TruthKind::kPalm:
            return "palm";
        case TruthKind::kWeak:
            return "weak";
    }
    // Reached for a value outside the enumerators, which decodeTruth can yield because it casts
    // the stored byte as it is.
    return "unknown";
}

std::vector<uint8_t> encodeTruth(const Truth& truth) {
    std::vector<uint8_t> packet;
    encodeTruth(truth, &packet);
    return packet;
}

// Replaces whatever the vector held, so one vector can serve many calls and keep its capacity.
// Contacts beyond kMaxTruthContacts are dropped from the end without notice.
void encodeTruth(const Truth& truth, std::vector<uint8_t>* packet) {
    const size_t count = std::min(truth.contacts.size(), kMaxTruthContacts);
    packet->assign(kTruthEntriesOffset + count * kTruthEntrySize, 0);
    uint8_t* p = packet->data();
    putFraming(p, kTypeTruth, packet->size(), kTruthMagic);
    putLe64(p + kTruthFrameNumberOffset, truth.frameNumber);
    putLe16(p + kTruthCountOffset, static_cast<uint16_t>(count));
    putLe16(p + kTruthEntrySizeOffset, static_cast<uint16_t>(kTruthEntrySize));
    for (size_t i = 0; i < count; ++i) {
        const TruthContact& c = truth.contacts[i];
        uint8_t* e = p + kTruthEntriesOffset + i * kTruthEntrySize;
        putLe16(e + kTruthIdOffset, c.id);
        e[kTruthKindOffset] = static_cast<uint8_t>(c.kind);
        // Negative coordinates travel as two's complement: -1 is stored as 0xFFFFFFFF, and
        // decodeTruth's cast back restores it.
        putLe32(e + kTruthXOffset, static_cast<uint32_t>(c.x));
        putLe32(e + kTruthYOffset, static_cast<uint32_t>(c.y));
        putLe16(e + kTruthStrengthOffset, c.strength);
        putLe16(e + kTruthSpreadOffset, c.spread);
    }
}

bool decodeTruth(const uint8_t* p, size_t length, Truth* truth) {
    if (!framed(p, length, kTypeTruth, kTruthMagic, kTruthEntriesOffset)) return false;
    const size_t count = getLe16(p + kTruthCountOffset);
    const size_t entrySize = getLe16(p + kTruthEntrySizeOffset);
    // Entries may be larger than the ones written here; the surplus of each is skipped. The exact
    // total proves that every entry lies inside the packet. Both factors are 16-bit, so their
    // product fits even a 32-bit size_t.
    if (entrySize < kTruthEntrySize || kTruthEntriesOffset + count * entrySize != length) {
        return false;
    }
    // Output is touched only from here on, so a refused packet leaves the caller's Truth as it
    // was.
    truth->frameNumber = getLe64(p + kTruthFrameNumberOffset);
    truth->contacts.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Steps by the stored entry size, not kTruthEntrySize, or larger entries would be read out
        // of place.
        const uint8_t* e = p + kTruthEntriesOffset + i * entrySize;
        TruthContact& c = truth->contacts[i];
        c.id = getLe16(e + kTruthIdOffset);
        c.kind = static_cast<TruthKind>(e[kTruthKindOffset]);
        c.x = static_cast<int32_t>(getLe32(e + kTruthXOffset));
        c.y = static_cast<int32_t>(getLe32(e + kTruthYOffset));
        c.strength = getLe16(e + kTruthStrengthOffset);
        c.spread = getLe16(e + kTruthSpreadOffset);
    }
    return true;
}

std::vector<uint8_t> encodeMarker(const Marker& marker) {
    const size_t text = std::min(marker.text.size(), kMaxMarkerText);
    // Text is padded with zeros to a multiple of 4: 5 bytes take 8, 8 stay 8, none take none.
    std::vector<uint8_t> packet(kMarkerTextOffset + ((text + 3) & ~size_t(3)), 0);
    uint8_t* p = packet.data();
    putFraming(p, kTypeMarker, packet.size(), kMarkerMagic);
    putLe64(p + kMarkerFrameNumberOffset, marker.frameNumber);
    putLe16(p + kMarkerTextLengthOffset, static_cast<uint16_t>(text));
    std::copy(marker.text.begin(), marker.text.begin() + text, p + kMarkerTextOffset);
    return packet;
}

bool decodeMarker(const uint8_t* p, size_t length, Marker* marker) {
    if (!framed(p, length, kTypeMarker, kMarkerMagic, kMarkerTextOffset)) return false;
    const size_t text = getLe16(p + kMarkerTextLengthOffset);
    // The stored length is the unpadded one, so it is rounded up again before the comparison: a
    // text of 5 needs 8 bytes after kMarkerTextOffset.
    if (text > kMaxMarkerText || getLe16(p + kMarkerZeroOffset) != 0 ||
        kMarkerTextOffset + ((text + 3) & ~size_t(3)) != length) {
        return false;
    }
    marker->frameNumber = getLe64(p + kMarkerFrameNumberOffset);
    // Taking the length explicitly drops the padding and keeps any NUL inside the text.
    marker->text.assign(reinterpret_cast<const char*>(p + kMarkerTextOffset), text);
    return true;
}

}  // namespace recordingformat
