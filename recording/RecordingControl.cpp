/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Starting and stopping a recording.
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

// Rolling-log recordings of clients at this level end by themselves.
constexpr uint32_t kTimeLimitedLevel = 0;

}  // namespace

Return<int32_t> PanelSquire::startRecord() {
    Lock lock(mLock);
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    glintPad::DataLogger* logger = getLogger(pid);
    PS_LOG(LOG_INFO, "startRecord for %d", pid);
    if (logger == nullptr) {
        PS_LOG(LOG_ERROR, "logger is not allocated for %d", pid);
        return RESULT_NO_RESOURCE;
    }
    if (logger->getState() != glintPad::DataLogger::STATE_PREPARED) {
        PS_LOG(LOG_ERROR, "can'start record because it's not prepared properly");
        return RESULT_INVALID_STATE;
    }
    const int32_t limited = checkRunningLimits(handler->mUid);
    if (limited != 0) return limited;

    if (logger->getOutput() == glintPad::DataLogger::OUTPUT_ROLLING_LOG &&
        handler->mLevel == kTimeLimitedLevel) {
        if (handler->startTimer() != RESULT_SUCCESS) {
            PS_LOG(LOG_ERROR, "fail to start timer");
            return RESULT_SYSTEM_ERROR;
        }
    } else {
        // A limit left armed by an earlier refused start is not this recording's.
        handler->endTimeLimit();
    }

    // A timer armed above stays armed on the failures below: its expiry ends whatever the
    // controller started.
    int ret = mController->startRecord(logger);
    if (ret != 0) {
        PS_LOG(LOG_ERROR, "fail to start recording, ret = %d", ret);
        return ret;
    }
    ret = logger->setStateRecording();
    if (ret != 0) {
        PS_LOG(LOG_ERROR, "fail to set recording state, ret = %d", ret);
        return ret;
    }
    return RESULT_SUCCESS;
}

Return<int32_t> PanelSquire::stopRecord() {
    Lock lock(mLock);
    return stopRecord(::android::hardware::IPCThreadState::self()->getCallingPid());
}

int32_t PanelSquire::stopRecord(int pid) {
    Lock lock(mLock);
    return stopRecordOf(pid, mClients.valueFor(pid));
}

int32_t PanelSquire::stopRecordOf(int32_t pid, const sp<ClientResourceHandler>& handler) {
    Lock lock(mLock);
    glintPad::DataLogger* logger = nullptr;
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "no client for %d", pid);
    } else {
        logger = handler->getLogger();
    }
    PS_LOG(LOG_INFO, "stop recording for %d", pid);
    if (logger == nullptr) {
        PS_LOG(LOG_ERROR, "logger is not allocated for %d", pid);
        return RESULT_NO_RESOURCE;
    }

    int ret = mController->stopRecord(logger);
    if (ret == 0) {
        PS_LOG(LOG_INFO, "release logging buffer");
        logger->release();
    } else {
        PS_LOG(LOG_ERROR, "fail to stop recording");
    }
    // Disarmed even when the controller refused, and whatever output the logger was prepared
    // for since: the limit belongs to this recording only.
    if (logger->getOutput() == glintPad::DataLogger::OUTPUT_ROLLING_LOG) {
        handler->stopTimer();
    } else {
        handler->endTimeLimit();
    }
    return ret;
}

void PanelSquire::stopAllRecordings() {
    Lock lock(mLock);
    for (const auto* table : {&mClients, &mSavedSessions}) {
        for (size_t i = 0; i < table->size(); ++i) {
            const sp<ClientResourceHandler> handler = table->valueAt(i);
            glintPad::DataLogger* logger = handler->getLogger();
            if (logger == nullptr ||
                logger->getState() != glintPad::DataLogger::STATE_RECORDING) {
                continue;
            }
            stopRecordOf(table->keyAt(i), handler);
        }
    }
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
