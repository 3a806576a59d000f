/*
 * Copyright 2026 The PanelSquire Authors
 */

#ifndef PANELSQUIRE_PLATFORM_HIDLMEMORY_MAPPING_H
#define PANELSQUIRE_PLATFORM_HIDLMEMORY_MAPPING_H

#include <android/hidl/memory/1.0/IMemory.h>
#include <hidl/HidlSupport.h>

namespace android {
namespace hardware {

// Maps the region whose first fd the handle carries, read and write, shared. Null when the
// memory has no handle, no fd, a size of 0 or cannot be mapped. The mapping lives as long as
// the returned object.
sp<::android::hidl::memory::V1_0::IMemory> mapMemory(const hidl_memory& memory);

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDLMEMORY_MAPPING_H
