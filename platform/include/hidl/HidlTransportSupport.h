/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the binder thread pool of a service process.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_HIDLTRANSPORTSUPPORT_H
#define PANELSQUIRE_PLATFORM_HIDL_HIDLTRANSPORTSUPPORT_H

#include <hidl/HidlSupport.h>

#include <cstddef>

namespace android {
namespace hardware {

// Sets how many threads serve incoming calls; callerWillJoin counts the caller as one of them.
void configureRpcThreadpool(size_t maxThreads, bool callerWillJoin);

// The calling thread serves incoming calls. On a device it never returns; on the host it
// returns once host::stopRpcThreadpool() is called.
void joinRpcThreadpool();

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_HIDLTRANSPORTSUPPORT_H
