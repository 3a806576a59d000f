/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client table: open, close and the clean-up of a client.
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
Return<int32_t> PanelSquire::open() {
    return RESULT_FAILURE;
}

Return<int32_t> PanelSquire::close() {
    return RESULT_FAILURE;
}

int32_t PanelSquire::close(const int32_t& /*pid*/) {
    return RESULT_FAILURE;
}

glintPad::DataLogger* PanelSquire::getLogger(const int32_t& /*pid*/) {
    return nullptr;
}

void PanelSquire::cleanUpResourceHandler(const int32_t& /*pid*/) {}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
