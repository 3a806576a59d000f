/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The per-client record: construction, destruction and accessors.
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

PanelSquire::ClientResourceHandler::ClientResourceHandler(const sp<PanelSquire>& parent,
                                                          int32_t pid)
    : mParent(parent), mPid(pid) {}

PanelSquire::ClientResourceHandler::~ClientResourceHandler() {
    delete mLogger;
}

glintPad::DataLogger* PanelSquire::ClientResourceHandler::getLogger() {
    return mLogger;
}

int32_t PanelSquire::ClientResourceHandler::setLogger(glintPad::DataLogger* logger) {
    if (logger == nullptr) return RESULT_FAILURE;
    mLogger = logger;
    return RESULT_SUCCESS;
}

bool PanelSquire::ClientResourceHandler::getSessionState() {
    return mSessionState;
}

void PanelSquire::ClientResourceHandler::setSessionState(bool state) {
    mSessionState = state;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
