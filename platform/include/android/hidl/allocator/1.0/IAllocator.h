/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for android.hidl.allocator@1.0::IAllocator, the platform's allocator of shared
 * memory. getService("ashmem") answers one that makes the host transport's shared regions
 * (sealed memfds); any other instance name answers null.
 */

#ifndef PANELSQUIRE_PLATFORM_ANDROID_HIDL_ALLOCATOR_V1_0_IALLOCATOR_H
#define PANELSQUIRE_PLATFORM_ANDROID_HIDL_ALLOCATOR_V1_0_IALLOCATOR_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>

#include <functional>
#include <string>

namespace android {
namespace hidl {
namespace allocator {
namespace V1_0 {

struct IAllocator : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    // Calls _hidl_cb once: success and a region of size bytes, or false and an empty memory.
    using allocate_cb =
            std::function<void(bool success, const ::android::hardware::hidl_memory& mem)>;
    virtual ::android::hardware::Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) = 0;

    static ::android::sp<IAllocator> getService(const std::string& serviceName = "default",
                                                bool getStub = false);
};

}  // namespace V1_0
}  // namespace allocator
}  // namespace hidl
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_ANDROID_HIDL_ALLOCATOR_V1_0_IALLOCATOR_H
