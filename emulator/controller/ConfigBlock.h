/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration parameter block of getConfigParams / setConfigParams. Little-endian:
 *
 *   0        u32  magic 0x67664354, the bytes "TCfg"
 *   4        u16  block version, 1
 *   6        u16  parameter count, kParameterCount
 *   8        u32  each parameter in ConfigParameters.h order, count times
 *   8 + 4n   u32  CRC-32 (zlib's crc32) of every byte before it
 *
 * The CRC-32 is also the configuration's checksum: recordings and the log metadata carry it.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_CONFIGBLOCK_H
#define GLINTPAD_EMULATOR_CONTROLLER_CONFIGBLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "emulator/controller/ConfigParameters.h"

namespace glintPad {
namespace emulator {

constexpr uint32_t kConfigBlockMagic = 0x67664354;
constexpr uint16_t kConfigBlockVersion = 1;
constexpr size_t kConfigBlockHeaderSize = 8;
constexpr size_t kConfigBlockChecksumOffset = kConfigBlockHeaderSize + 4 * kParameterCount;
constexpr size_t kConfigBlockSize = kConfigBlockChecksumOffset + 4;

// Writes the block of config into out, kConfigBlockSize bytes.
void encodeConfigBlock(const PanelConfig& config, uint8_t* out);

// The checksum that config's block carries.
uint32_t configChecksum(const PanelConfig& config);

// Reads a block into out, which is left alone on failure: -EMSGSIZE for a size other than
// kConfigBlockSize, -EFAULT for no data, -EBADMSG for a wrong magic or checksum, -EPROTO for
// another version or parameter count, then validateConfig's codes. why says what is wrong.
int decodeConfigBlock(const void* data, unsigned long size, PanelConfig* out, std::string* why);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_CONFIGBLOCK_H
