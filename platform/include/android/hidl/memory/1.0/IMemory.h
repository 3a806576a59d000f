/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for android.hidl.memory@1.0::IMemory: a mapped shared memory region.
 */

#ifndef PANELSQUIRE_PLATFORM_ANDROID_HIDL_MEMORY_V1_0_IMEMORY_H
#define PANELSQUIRE_PLATFORM_ANDROID_HIDL_MEMORY_V1_0_IMEMORY_H

#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hidl {
namespace memory {
namespace V1_0 {

struct IMemory : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    // Brackets a change to the region: update before, commit after.
    virtual ::android::hardware::Return<void> update() = 0;
    virtual ::android::hardware::Return<void> updateRange(uint64_t start, uint64_t length) = 0;
    virtual ::android::hardware::Return<void> read() = 0;
    virtual ::android::hardware::Return<void> readRange(uint64_t start, uint64_t length) = 0;
    virtual ::android::hardware::Return<void> commit() = 0;

    virtual ::android::hardware::Return<void*> getPointer() = 0;
    virtual ::android::hardware::Return<uint64_t> getSize() = 0;
};

}  // namespace V1_0
}  // namespace memory
}  // namespace hidl
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_ANDROID_HIDL_MEMORY_V1_0_IMEMORY_H
