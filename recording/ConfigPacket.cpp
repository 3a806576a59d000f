/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration packet at the head of a recording.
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
int32_t PanelSquire::writeConfigPacket(glintPad::DataLogger* /*logger*/) {
    return RESULT_FAILURE;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
