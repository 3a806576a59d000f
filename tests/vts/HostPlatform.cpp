/*
 * Copyright 2026 The PanelSquire Authors
 *
 * On the host: services of other processes are found in the default socket directory
 * (PANELSQUIRE_SOCKET_DIR), and shared buffers are sealed memfds.
 */

#include <hidl/HostTransport.h>

#include "vts/functional/TestPlatform.h"

namespace panelsquire_vts {

void connectToServices() {
    ::android::hardware::host::connectToSocketDir(::android::hardware::host::defaultSocketDir());
}

::android::hardware::hidl_memory allocateSharedBuffer(uint64_t size) {
    return ::android::hardware::host::allocateSharedMemory(size);
}

}  // namespace panelsquire_vts
