/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Saving a rolling-log session and handing it over to another client.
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
Return<void> PanelSquire::saveSession(saveSession_cb _hidl_cb) {
    _hidl_cb(RESULT_FAILURE, -1);
    return Void();
}

Return<int32_t> PanelSquire::restoreSession(int32_t /*sessionId*/) {
    return RESULT_FAILURE;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
