/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/controller/ConfigBlock.h"

#include <zlib.h>

#include <cerrno>

#include <recordingformat/LittleEndian.h>

namespace glintPad {
namespace emulator {

using recordingformat::getLe16;
using recordingformat::getLe32;
using recordingformat::putLe16;
using recordingformat::putLe32;

namespace {

// Converts a PanelConfig to and from its fixed-size binary block, sealed by a CRC-32 over
// everything before the checksum field. Encoding writes header and parameters first, because the
// checksum is computed from the bytes already in the buffer. Decoding checks size, pointer, magic,
// version and count, then checksum, and only then reads the values and hands them to
// validateConfig. Both directions share the same offsets, so a layout change must be made in both.
uint32_t crcOf(const uint8_t* bytes, size_t length) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(length)));
}

void setWhy(std::string* why, const char* text) {
    if (why != nullptr) *why = text;
}

}  // namespace

void encodeConfigBlock(const PanelConfig& config, uint8_t* out) {
    putLe32(out, kConfigBlockMagic);
    putLe16(out + 4, kConfigBlockVersion);
    putLe16(out + 6, static_cast<uint16_t>(kParameterCount));
    for (size_t id = 0; id < kParameterCount; ++id) {
        // With 12 parameters, id 3 lands at byte 8 + 4 * 3 = 20, the checksum at 56, and the block
        // is 60 bytes long.
        putLe32(out + kConfigBlockHeaderSize + 4 * id, config[id]);
    }
    putLe32(out + kConfigBlockChecksumOffset, crcOf(out, kConfigBlockChecksumOffset));
}

// Encodes a whole block and reads back its last field, so this value cannot drift from the one
// encodeConfigBlock stores.
uint32_t configChecksum(const PanelConfig& config) {
    uint8_t block[kConfigBlockSize];
    encodeConfigBlock(config, block);
    return getLe32(block + kConfigBlockChecksumOffset);
}

int decodeConfigBlock(const void* data, unsigned long size, PanelConfig* out, std::string* why) {
    // Checked before any byte is read, since the fixed offsets below rely on the full length.
    if (size != kConfigBlockSize) {
        if (why != nullptr) {
            *why = "block of " + std::to_string(size) + " bytes, expected " +
                   std::to_string(kConfigBlockSize);
        }
        return -EMSGSIZE;
    }
    if (data == nullptr) {
        setWhy(why, "no block");
        return -EFAULT;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (getLe32(bytes) != kConfigBlockMagic) {
        setWhy(why, "not a configuration block");
        return -EBADMSG;
    }
    if (getLe16(bytes + 4) != kConfigBlockVersion || getLe16(bytes + 6) != kParameterCount) {
        setWhy(why, "unsupported block version or parameter count");
        return -EPROTO;
    }
    if (getLe32(bytes + kConfigBlockChecksumOffset) != crcOf(bytes, kConfigBlockChecksumOffset)) {
        setWhy(why, "checksum mismatch");
        return -EBADMSG;
    }
    PanelConfig config;
    for (size_t id = 0; id < kParameterCount; ++id) {
        config[id] = getLe32(bytes + kConfigBlockHeaderSize + 4 * id);
    }
    // A matching checksum only shows that the bytes agree with each other; values out of range or
    // in conflict are caught here.
    const int result = validateConfig(config, why);
    if (result != 0) return result;
    *out = config;
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
