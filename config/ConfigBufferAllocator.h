/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Where getConfigData's buffer comes from. It is malloc, except in tests, which swap in an
 * allocator of their own to reach the path where memory runs out. Nothing else uses it.
 */

#ifndef PANELSQUIRE_CONFIG_CONFIGBUFFERALLOCATOR_H
#define PANELSQUIRE_CONFIG_CONFIGBUFFERALLOCATOR_H

#include <cstddef>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

// Answers a block that free() releases, or null.
using ConfigBufferAllocator = void* (*)(size_t size);

void* allocateConfigBuffer(size_t size);

// Test hook: replaces the allocator; null brings malloc back. Answers the one it replaced.
ConfigBufferAllocator setConfigBufferAllocatorForTest(ConfigBufferAllocator allocator);

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_CONFIG_CONFIGBUFFERALLOCATOR_H
