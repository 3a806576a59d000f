/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's access level.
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
Return<int32_t> PanelSquire::setAuth(const hidl_string& /*auth*/) {
    return RESULT_FAILURE;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
