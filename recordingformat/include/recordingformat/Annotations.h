/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Packets that annotate the frames beside them: the truth of an emulated panel (what really
 * touched it in a frame, written right after that frame) and markers (a text a client put
 * into the recording, written right before the frame it belongs to). Frames never depend on
 * them: a real device writes no truth, and a reader that knows neither type skips both by
 * their length. Layout.h has the byte offsets. Decoders answer false for anything that does
 * not hold together.
 */

#ifndef RECORDINGFORMAT_ANNOTATIONS_H
#define RECORDINGFORMAT_ANNOTATIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recordingformat {

// The codes are those of a truth entry's kind byte.
enum class TruthKind : uint8_t {
    kFinger = 0,
    kPalm = 1,
    kWeak = 2,  // a light or hovering finger
};

// "finger", "palm", "weak"; "unknown" for another code.
const char* truthKindName(TruthKind kind);

// One contact: x is the column and y the row, in 1/256 node.
struct TruthContact {
    uint16_t id = 0;
    TruthKind kind = TruthKind::kFinger;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t strength = 0;  // counts
    uint16_t spread = 0;    // sigma, 1/256 node
};

struct Truth {
    uint64_t frameNumber = 0;
    std::vector<TruthContact> contacts;  // at most kMaxTruthContacts are written
};

std::vector<uint8_t> encodeTruth(const Truth& truth);
// The same into *packet, resized to the packet's length (its capacity kept for the next one).
void encodeTruth(const Truth& truth, std::vector<uint8_t>* packet);
// False unless packet is a truth packet whose length agrees with its count and entry size.
// Kinds this reader does not know are kept as they stand.
bool decodeTruth(const uint8_t* packet, size_t length, Truth* truth);

struct Marker {
    uint64_t frameNumber = 0;
    std::string text;  // at most kMaxMarkerText bytes are written
};

std::vector<uint8_t> encodeMarker(const Marker& marker);
bool decodeMarker(const uint8_t* packet, size_t length, Marker* marker);

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_ANNOTATIONS_H
