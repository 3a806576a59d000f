/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The death watch on client processes.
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
Return<int32_t> PanelSquire::registerCallback(const sp<IPanelSquireCallback>& /*callback*/) {
    return RESULT_FAILURE;
}

Return<int32_t> PanelSquire::unregisterCallback() {
    return RESULT_FAILURE;
}

void PanelSquire::ClientResourceHandler::serviceDied(
        uint64_t /*cookie*/, const wp<::android::hidl::base::V1_0::IBase>& /*who*/) {}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
