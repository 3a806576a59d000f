/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/FrameWire.h"

#include <algorithm>
#include <cstring>

namespace panelsquire {
namespace viewer {

namespace {

// The host is little-endian, as the page expects: plain copies suffice.
template <typename T>
void put(std::string* out, size_t offset, T value) {
    // The explicit type at each call fixes the field's width. A byte copy needs no alignment, but
    // offset plus that width must stay within the string.
    memcpy(&(*out)[offset], &value, sizeof(value));
}

}  // namespace

std::string encodeWireFrame(const ViewFrame& frame, uint32_t sequence, float sourceHz) {
    const size_t nodes = static_cast<size_t>(frame.rows) * frame.columns;
    // Zero filling lets unused touch slots and nodes absent from the frame go out as zeros. A 64 x
    // 64 frame takes 120 + 8192 = 8312 bytes.
    std::string out(kWireHeaderSize + nodes * 2, '\0');
    // Touches past the tenth are dropped, and the count sent is the capped one.
    const size_t touches = std::min(frame.touches.size(), kWireTouchSlots);
    put<uint32_t>(&out, 0, kWireMagic);
    put<uint16_t>(&out, 4, frame.rows);
    put<uint16_t>(&out, 6, frame.columns);
    put<uint8_t>(&out, 8, frame.kind);
    put<uint8_t>(&out, 9, frame.nodesSigned ? 1 : 0);
    put<uint16_t>(&out, 10, static_cast<uint16_t>(touches));
    put<uint32_t>(&out, 12, frame.droppedBefore);
    put<double>(&out, 16, static_cast<double>(frame.number));
    // Nanoseconds become fractional milliseconds: 1500000 becomes 1.5.
    put<double>(&out, 24, static_cast<double>(frame.timestampNs) / 1e6);
    put<uint32_t>(&out, 32, sequence);
    put<float>(&out, 36, sourceHz);
    for (size_t i = 0; i < touches; ++i) {
        const ViewTouch& touch = frame.touches[i];
        // Slot 9 starts at 112 and ends at 120, exactly where the nodes begin.
        size_t at = 40 + i * 8;
        put<uint16_t>(&out, at, touch.id);
        put<uint16_t>(&out, at + 2, touch.x);
        put<uint16_t>(&out, at + 4, touch.y);
        put<uint16_t>(&out, at + 6, touch.strength);
    }
    for (size_t n = 0; n < nodes && n < frame.nodes.size(); ++n) {
        const int32_t value = frame.node(n);
        if (frame.nodesSigned) {
            // Clamping saturates where a bare cast would wrap: 40000 goes out as 32767, not
            // -25536.
            put<int16_t>(&out, kWireHeaderSize + n * 2,
                         static_cast<int16_t>(std::clamp(value, -32768, 32767)));
        } else {
            put<uint16_t>(&out, kWireHeaderSize + n * 2,
                          static_cast<uint16_t>(std::clamp(value, 0, 65535)));
        }
    }
    return out;
}

}  // namespace viewer
}  // namespace panelsquire
