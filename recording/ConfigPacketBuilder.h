/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration packet written at the head of recordings on outputs 0 and 2. Every field
 * is unsigned 32-bit little-endian; N is the parameter block's size, P is N rounded up to 4,
 * M the metadata's size, T = P + M + 32 the whole packet:
 *
 *   offset  0  0x0000A000
 *   offset  4  0
 *   offset  8  T
 *   offset 12  0x53676643, "CfgS" in file order
 *   offset 16  P + 20, the section from the magic to the end of the padded parameters
 *   offset 20  0
 *   offset 24  P + 12, the entry from offset 20 to the end of the padded parameters
 *   offset 28  N
 *   offset 32  the N parameter bytes, then P - N zero bytes
 *   offset 32 + P  the M metadata bytes
 *
 * Every byte that no field sets is zero. The fields are written byte by byte, so the format
 * does not depend on the host's byte order.
 */

#ifndef PANELSQUIRE_RECORDING_CONFIGPACKETBUILDER_H
#define PANELSQUIRE_RECORDING_CONFIGPACKETBUILDER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "service/MallocBlock.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

constexpr uint32_t kConfigPacketHeaderSize = 32;
constexpr uint32_t kConfigPacketType = 0x0000A000;
constexpr uint32_t kConfigSectionMagic = 0x53676643;

// One packet in one allocation of exactly its size, freed with the object.
class ConfigPacket {
  public:
    // A zero-filled packet for configSize parameter bytes and metadataSize metadata bytes,
    // with its header written. Empty when the memory cannot be had, or when the sizes do not
    // fit the packet's 32-bit lengths.
    static ConfigPacket create(uint64_t configSize, uint64_t metadataSize);

    // configSize rounded up to a multiple of 4.
    static uint64_t paddedSize(uint64_t configSize) { return (configSize + 3) & ~uint64_t{3}; }

    ConfigPacket() = default;
    ConfigPacket(ConfigPacket&&) = default;
    ConfigPacket& operator=(ConfigPacket&&) = default;

    bool empty() const { return mData == nullptr; }
    uint8_t* data() const { return mData.get(); }
    uint32_t size() const { return mSize; }
    // Where the parameter block goes (configSize bytes) and where the metadata goes.
    uint8_t* parameters() const { return mData.get() + kConfigPacketHeaderSize; }
    uint8_t* metadata() const { return mData.get() + mMetadataOffset; }

  private:
    std::unique_ptr<uint8_t, FreeDeleter> mData;
    uint32_t mSize = 0;
    uint32_t mMetadataOffset = 0;
};

// Test hook: where packets get their memory. The function must answer memory that free()
// releases, or null. Null restores the default, malloc. Nothing but tests sets it.
using ConfigPacketAllocator = void* (*)(size_t size);
void setConfigPacketAllocatorForTest(ConfigPacketAllocator allocate);

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_RECORDING_CONFIGPACKETBUILDER_H
