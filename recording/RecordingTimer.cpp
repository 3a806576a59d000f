/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The recording time limit.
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
int32_t PanelSquire::ClientResourceHandler::startTimer() {
    return RESULT_SYSTEM_ERROR;
}

void PanelSquire::ClientResourceHandler::stopTimer() {}

bool PanelSquire::ClientResourceHandler::isTimerEnabled() {
    return false;
}

void PanelSquire::ClientResourceHandler::timerExpried() {}

void PanelSquire::ClientResourceHandler::timerCallback(sigval /*value*/) {}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
