/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The two things the conformance test does differently on a device and on the host: how a
 * process reaches the registered services, and where a shared buffer comes from.
 */

#ifndef PANELSQUIRE_VTS_FUNCTIONAL_TESTPLATFORM_H
#define PANELSQUIRE_VTS_FUNCTIONAL_TESTPLATFORM_H

#include <hidl/HidlSupport.h>

#include <cstdint>

namespace panelsquire_vts {

// Called once at the start of every test process, before any lookup.
void connectToServices();

// A shared memory region of size bytes that a service can map; invalid when none can be had.
::android::hardware::hidl_memory allocateSharedBuffer(uint64_t size);

}  // namespace panelsquire_vts

#endif  // PANELSQUIRE_VTS_FUNCTIONAL_TESTPLATFORM_H
