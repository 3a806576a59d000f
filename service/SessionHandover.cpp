/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Saving a rolling-log session and handing it over to another client. A saved handler
 * outlives its client; the taker gets it, with its logger, its running recording, its level
 * and its settings, in place of its own former handler.
 */

#include <hwbinder/IPCThreadState.h>

#include "service/PanelSquire.h"
#include "service/ServiceLog.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

constexpr int32_t kNoSession = -1;
constexpr uid_t kRoot = 0;

}  // namespace

bool PanelSquire::anySessionSaved() {
    if (mSavedSessions.size() != 0) return true;
    for (size_t i = 0; i < mClients.size(); ++i) {
        if (mClients.valueAt(i)->getSessionState()) return true;
    }
    return false;
}

Return<void> PanelSquire::saveSession(saveSession_cb _hidl_cb) {
    Lock lock(mLock);
    PS_LOG(LOG_INFO, "saveSession E");
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    glintPad::DataLogger* logger = getLogger(pid);
    if (logger == nullptr) {
        PS_LOG(LOG_ERROR, "logger is not allocated for %d", pid);
        _hidl_cb(RESULT_FAILURE, kNoSession);
        return Void();
    }

    // Only a rolling-log recording in progress can outlive its client.
    int32_t result = RESULT_FAILURE;
    int32_t sessionId = kNoSession;
    if (logger->getOutput() == glintPad::DataLogger::OUTPUT_ROLLING_LOG &&
        logger->getState() == glintPad::DataLogger::STATE_RECORDING) {
        handler->setSessionState(true);
        result = RESULT_SUCCESS;
        sessionId = pid;
    }
    PS_LOG(LOG_INFO, "saveSession X, ret = %d", result);
    _hidl_cb(result, sessionId);
    return Void();
}

Return<int32_t> PanelSquire::restoreSession(int32_t sessionId) {
    Lock lock(mLock);
    PS_LOG(LOG_INFO, "restoreSession E");
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    const uid_t uid = ::android::hardware::IPCThreadState::self()->getCallingUid();

    // A session whose saver has exited is no process's, also when the caller got its pid.
    sp<ClientResourceHandler> saved = mSavedSessions.valueFor(sessionId);
    const bool orphaned = saved != nullptr;
    if (!orphaned && sessionId == pid) {
        PS_LOG(LOG_INFO, "%d is still the current session. not need to restore", sessionId);
        sp<ClientResourceHandler> own = mClients.valueFor(pid);
        if (own != nullptr) own->setSessionState(false);
        PS_LOG(LOG_INFO, "restoreSession X ret = %d", RESULT_SUCCESS);
        return RESULT_SUCCESS;
    }

    if (!orphaned) saved = mClients.valueFor(sessionId);
    if (saved == nullptr) {
        PS_LOG(LOG_ERROR, "no saved session for %d", sessionId);
        PS_LOG(LOG_INFO, "restoreSession X ret = %d", RESULT_FAILURE);
        return RESULT_FAILURE;
    }
    // Another user's record is answered as no session at all: the caller learns nothing of it.
    if (uid != kRoot && uid != saved->mUid) {
        PS_LOG(LOG_REFUSED, "the client %d of uid %u may not restore the session %d of uid %u",
               pid, static_cast<unsigned>(uid), sessionId, static_cast<unsigned>(saved->mUid));
        PS_LOG(LOG_INFO, "restoreSession X ret = %d", RESULT_FAILURE);
        return RESULT_FAILURE;
    }
    if (!saved->getSessionState()) {
        PS_LOG(LOG_ERROR, "can't find the saved session with %d", sessionId);
        PS_LOG(LOG_INFO, "restoreSession X ret = %d", RESULT_FAILURE);
        return RESULT_FAILURE;
    }

    sp<ClientResourceHandler> former = mClients.valueFor(pid);
    glintPad::DataLogger* formerLogger = former != nullptr ? former->getLogger() : nullptr;
    if (formerLogger == nullptr) {
        PS_LOG(LOG_ERROR, "no loggger to be released for %d", pid);
    } else if (formerLogger->getState() == glintPad::DataLogger::STATE_RECORDING) {
        // Stopped on the controller before its handler deletes it.
        const int32_t stopped = close(pid);
        if (stopped != RESULT_SUCCESS) {
            PS_LOG(LOG_ERROR, "fail to stop recording of %d before the hand-over, ret = %d", pid,
                   stopped);
        }
    } else {
        // Nothing records into it: the controller has nothing to stop.
        former->endTimeLimit();
        formerLogger->release();
    }
    PS_LOG(LOG_INFO, "logger for %d is %p", sessionId, static_cast<void*>(saved->getLogger()));

    saved->setSessionState(false);
    saved->mPid.store(pid);
    // Adding under a key that is already there replaces the caller's former handler.
    if (mClients.add(pid, saved) < 0) {
        saved->mPid.store(sessionId);
        saved->setSessionState(true);
        PS_LOG(LOG_ERROR, "fail to move the session %d to %d", sessionId, pid);
        PS_LOG(LOG_INFO, "restoreSession X ret = %d", RESULT_SYSTEM_ERROR);
        return RESULT_SYSTEM_ERROR;
    }
    if (orphaned) {
        mSavedSessions.removeItem(sessionId);
    } else {
        mClients.removeItem(sessionId);
    }
    saved->mUid = uid;
    // The record's watches follow it to the taker: the saver's link stays the saver's, and
    // the taker's process is watched from here on, with the watch its former record had.
    saved->mDeathLinked = false;
    cancelExitWatch(*saved);
    if (former != nullptr && former->mExitWatchId != 0) {
        saved->mExitWatchId = former->mExitWatchId;
        former->mExitWatchId = 0;
    } else {
        watchExit(saved);
    }
    PS_LOG(LOG_INFO, "session is restored for %d", sessionId);

    // Usually the last reference: the former handler goes here, with its logger and its timer.
    former.clear();
    PS_LOG(LOG_INFO, "restoreSession X ret = %d", RESULT_SUCCESS);
    return RESULT_SUCCESS;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
