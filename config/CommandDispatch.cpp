/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Routing of serialised commands.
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
Return<void> PanelSquire::sendCommand(const hidl_string& /*request*/, sendCommand_cb _hidl_cb) {
    _hidl_cb(RESULT_FAILURE, hidl_string());
    return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
