/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/LiveRing.h"

#include <hidlmemory/mapping.h>
#include <recordingformat/SharedRing.h>

#include "cli/ServiceTransport.h"

namespace panelsquire {
namespace cli {

// Gives the service a shared memory ring and counts the frames published in it. handTo maps the
// buffer, then passes it on; frames returns 0 until that has succeeded.
bool LiveRing::handTo(const ::android::sp<IPanelSquire>& service) {
    ::android::hardware::hidl_memory memory = allocateSharedBuffer(kSize);
    mMapped = ::android::hardware::mapMemory(memory);
    if (mMapped == nullptr) return false;
    void* address = mMapped->getPointer();
    // The header has to be in place before the service receives the memory and treats it as a
    // ring.
    recordingformat::initSharedRingHeader(address, kSize);
    ::android::hardware::Return<int32_t> handed = service->setSharedMemory(memory);
    if (!handed.isOk() || int32_t(handed) != 0) return false;
    mRegion = address;
    return true;
}

uint64_t LiveRing::frames() const {
    if (mRegion == nullptr) return 0;
    return recordingformat::SharedRingReader(mRegion).published();
}

}  // namespace cli
}  // namespace panelsquire
