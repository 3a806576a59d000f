/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Access to the controller's configuration.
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
Return<int32_t> PanelSquire::reloadConfig(const hidl_string& /*path*/) {
    return RESULT_FAILURE;
}

Return<void> PanelSquire::getConfigData(getConfigData_cb _hidl_cb) {
    _hidl_cb(RESULT_FAILURE, hidl_vec<uint8_t>());
    return Void();
}

Return<int32_t> PanelSquire::setConfigData(const hidl_vec<uint8_t>& /*data*/) {
    return RESULT_FAILURE;
}

Return<void> PanelSquire::getConfig(getConfig_cb _hidl_cb) {
    _hidl_cb(RESULT_FAILURE, hidl_string());
    return Void();
}

Return<int32_t> PanelSquire::setConfig(const hidl_string& /*config*/) {
    return RESULT_FAILURE;
}

Return<void> PanelSquire::getConfigDataEx(const hidl_string& /*type*/,
                                          getConfigDataEx_cb _hidl_cb) {
    _hidl_cb(RESULT_FAILURE, hidl_vec<uint8_t>());
    return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
