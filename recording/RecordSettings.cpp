/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Record settings and the shared buffer.
 */

#include "service/PanelSquire.h"
#include "service/ServiceLog.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

// Not built yet: never a success for work not done.
Return<int32_t> PanelSquire::setRecordOutput(int32_t /*output*/) {
    return RESULT_FAILURE;
}

Return<int32_t> PanelSquire::setRecordFile(const hidl_string& /*path*/) {
    return RESULT_FAILURE;
}

Return<uint32_t> PanelSquire::getRecordPacketSize() {
    return 0;
}

Return<int32_t> PanelSquire::setSharedMemory(const hidl_memory& /*buffer*/) {
    return RESULT_FAILURE;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
