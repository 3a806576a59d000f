/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "config/ConfigBufferAllocator.h"

#include <atomic>
#include <cstdlib>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

void* mallocBuffer(size_t size) {
    return malloc(size);
}

std::atomic<ConfigBufferAllocator> gAllocator{mallocBuffer};

}  // namespace

void* allocateConfigBuffer(size_t size) {
    return gAllocator.load()(size);
}

ConfigBufferAllocator setConfigBufferAllocatorForTest(ConfigBufferAllocator allocator) {
    return gAllocator.exchange(allocator != nullptr ? allocator : mallocBuffer);
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
