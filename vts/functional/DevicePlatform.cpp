/*
 * Copyright 2026 The PanelSquire Authors
 *
 * On a device: the hardware service manager finds every service, and shared buffers come
 * from the platform's ashmem allocator.
 */

#include <android/hidl/allocator/1.0/IAllocator.h>

#include "TestPlatform.h"

namespace panelsquire_vts {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hidl::allocator::V1_0::IAllocator;

void connectToServices() {}

hidl_memory allocateSharedBuffer(uint64_t size) {
    sp<IAllocator> allocator = IAllocator::getService("ashmem");
    hidl_memory memory;
    if (allocator == nullptr) return memory;
    allocator->allocate(size, [&](bool success, const hidl_memory& allocated) {
        if (success) memory = allocated;
    });
    return memory;
}

}  // namespace panelsquire_vts
