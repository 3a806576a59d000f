/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <android/hidl/allocator/1.0/IAllocator.h>
#include <hidl/HostTransport.h>

namespace android {
namespace hidl {
namespace allocator {
namespace V1_0 {

using ::android::hardware::hidl_memory;
using ::android::hardware::Return;
using ::android::hardware::Void;

// Gives callers in this process shared memory through the IAllocator interface. The allocator asks
// the host transport for a region and reports the outcome through the callback before allocate
// returns.
const char* IAllocator::descriptor = "android.hidl.allocator@1.0::IAllocator";

namespace {

class SharedMemoryAllocator : public IAllocator {
  public:
    Return<void> allocate(uint64_t size, allocate_cb _hidl_cb) override {
        hidl_memory memory = ::android::hardware::host::allocateSharedMemory(size);
        const bool made = memory.valid();
        // The callback runs on failure too, with false and an empty hidl_memory.
        _hidl_cb(made, made ? memory : hidl_memory());
        return Void();
    }
};

}  // namespace

sp<IAllocator> IAllocator::getService(const std::string& serviceName, bool /*getStub*/) {
    if (serviceName != "ashmem") return nullptr;
    // Made on the first call for "ashmem" and shared by later ones.
    static sp<IAllocator> allocator = new SharedMemoryAllocator();
    return allocator;
}

}  // namespace V1_0
}  // namespace allocator
}  // namespace hidl
}  // namespace android
