/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reading and writing little-endian fields in a byte buffer, whatever the host's order.
 */

#ifndef RECORDINGFORMAT_LITTLEENDIAN_H
#define RECORDINGFORMAT_LITTLEENDIAN_H

#include <cstdint>
#include <cstring>

namespace recordingformat {

inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void putLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One load each: readers decode a header per packet of files of gigabytes. memcpy is how
// an unaligned load is written; on a big-endian host the bytes are swapped after it.
inline uint16_t getLe16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof(v));
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? v : __builtin_bswap16(v);
}

inline uint32_t getLe32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? v : __builtin_bswap32(v);
}

inline uint64_t getLe64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? v : __builtin_bswap64(v);
}

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_LITTLEENDIAN_H
