/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "recording/ConfigPacketBuilder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

// Builds the configuration packet in one zeroed allocation: a little-endian header, the padded
// parameters, then the metadata. create fills in the header only; the caller copies the other two
// parts in afterwards. This pointer selects the allocator, null meaning malloc.
std::atomic<ConfigPacketAllocator> gAllocator{nullptr};

void* allocate(size_t size) {
    // Read once, so a store from another thread cannot turn it null between the test and the call.
    ConfigPacketAllocator allocator = gAllocator.load();
    return allocator != nullptr ? allocator(size) : malloc(size);
}

void putLittleEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

void setConfigPacketAllocatorForTest(ConfigPacketAllocator allocate) {
    gAllocator.store(allocate);
}

ConfigPacket ConfigPacket::create(uint64_t configSize, uint64_t metadataSize) {
    constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();
    // Each bound keeps the sums below from wrapping and every length within its field.
    if (configSize > kLimit || metadataSize > kLimit) return ConfigPacket();
    const uint64_t padded = paddedSize(configSize);
    const uint64_t total = padded + metadataSize + kConfigPacketHeaderSize;
    if (total > kLimit) return ConfigPacket();

    ConfigPacket packet;
    packet.mData.reset(static_cast<uint8_t*>(allocate(static_cast<size_t>(total))));
    // An empty packet stands for both an oversized request and a failed allocation; callers test
    // empty().
    if (packet.mData == nullptr) return ConfigPacket();
    packet.mSize = static_cast<uint32_t>(total);
    packet.mMetadataOffset = static_cast<uint32_t>(kConfigPacketHeaderSize + padded);

    uint8_t* bytes = packet.mData.get();
    // Header bytes not written below, and the padding after the parameters, stay zero.
    memset(bytes, 0, packet.mSize);
    putLittleEndian32(bytes + 0, kConfigPacketType);
    putLittleEndian32(bytes + 8, packet.mSize);
    putLittleEndian32(bytes + 12, kConfigSectionMagic);
    // Neither length counts the metadata: a padded size of 100 gives 120 here and 112 at offset
    // 24. Offset 28 keeps the unpadded size.
    putLittleEndian32(bytes + 16, static_cast<uint32_t>(padded + 20));
    putLittleEndian32(bytes + 24, static_cast<uint32_t>(padded + 12));
    putLittleEndian32(bytes + 28, static_cast<uint32_t>(configSize));
    return packet;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
