/*
 * Copyright 2026 The PanelSquire Authors
 *
 * On a device: the hardware service manager finds the service, and shared buffers come from
 * the platform's ashmem allocator.
 */

#include <android/hidl/allocator/1.0/IAllocator.h>

#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_memory;
using ::android::hidl::allocator::V1_0::IAllocator;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

void addTransportOptions(CLI::App& /*app*/, GlobalOptions* /*global*/) {}

std::string useTransport(const GlobalOptions& /*global*/) {
    return "through the hardware service manager";
}

std::string serviceAddress(const GlobalOptions& /*global*/) {
    return "hwservicemanager";
}

std::string serviceInstance(const sp<IPanelSquire>& /*service*/) {
    // One service per device; a restart shows only when a restore finds the session gone.
    return "device";
}

hidl_memory allocateSharedBuffer(uint64_t size) {
    hidl_memory memory;
    sp<IAllocator> allocator = IAllocator::getService("ashmem");
    if (allocator == nullptr) return memory;
    allocator->allocate(size, [&](bool success, const hidl_memory& allocated) {
        if (success) memory = allocated;
    });
    return memory;
}

std::string noServiceHint() {
    return "the service starts with the device (its init script): see whether it runs with "
           "lshal | grep panelsquire, and its log with logcat";
}

std::string leftOutOfThisBuild() {
    return "This device build has no view subcommand: the browser viewer needs a web server\n"
           "library that a vendor image lacks. Pull recordings with adb pull and view them\n"
           "with panelsquire view on a host.";
}

}  // namespace cli
}  // namespace panelsquire
