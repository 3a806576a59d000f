/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The per-client record: construction, destruction and accessors.
 */

#include <cstdint>

#include "service/PanelSquire.h"
#include "service/ServiceLog.h"
#include "service/TimerTokens.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

PanelSquire::ClientResourceHandler::ClientResourceHandler(const sp<PanelSquire>& parent,
                                                          int32_t pid)
    : mParent(parent), mPid(pid) {
    // The notification carries a token, not this address: an expiry that arrives once the
    // destruction has begun finds nothing to promote.
    mTimerToken = TimerTokens::add(wp<ClientResourceHandler>(this));
    if (mTimerToken == 0) return;  // no timer: arming it fails as a refused one does

    sigevent notification{};
    notification.sigev_notify = SIGEV_THREAD;
    notification.sigev_notify_function = &ClientResourceHandler::timerCallback;
    notification.sigev_value.sival_ptr =
            reinterpret_cast<void*>(static_cast<uintptr_t>(mTimerToken));
    mTimerCreated = timer_create(CLOCK_MONOTONIC, &notification, &mTimerId) == 0;
}

PanelSquire::ClientResourceHandler::~ClientResourceHandler() {
    // The last reference may go on a thread without the lock (a death or timer notification
    // that held the handler): the logger's destruction is a framework call like any other.
    Lock lock(mParent->mLock);
    if (mLogger != nullptr) {
        PS_LOG(LOG_INFO, "delete logger for %d", mPid.load());
        delete mLogger;
        mLogger = nullptr;
    }
    // Withdrawn first, so that no expiry still on its way can reach this handler.
    if (mTimerToken != 0) TimerTokens::withdraw(mTimerToken);
    if (mTimerCreated) timer_delete(mTimerId);
    if (mExitWatchId != 0) mParent->cancelExitWatch(*this);
    PS_LOG(LOG_INFO, "ClientResourceHandler for %d is deleted", mPid.load());
    // The members release the shared memory, the file name and the service, in that order.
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
