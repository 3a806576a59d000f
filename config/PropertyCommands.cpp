/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Property commands that the service carries out itself.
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
int32_t PanelSquire::setProperty(glintPad::SerializableMap& /*request*/,
                                 glintPad::SerializableMap& /*response*/) {
    return RESULT_FAILURE;
}

int32_t PanelSquire::getCommandAndParams(std::string& /*action*/,
                                         glintPad::SerializableMap& /*request*/,
                                         glintPad::SerializableMap& /*params*/) {
    return RESULT_FAILURE;
}

int32_t PanelSquire::setResponseAndResult(std::string& /*action*/,
                                          glintPad::SerializableMap& /*response*/,
                                          glintPad::SerializableMap& /*results*/) {
    return RESULT_FAILURE;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
