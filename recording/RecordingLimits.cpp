/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What one user, and all clients together, may make of the recorder: recordings running at
 * once, and files left in the recordings directory.
 */

#include <cerrno>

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

bool isRecording(const sp<PanelSquire::ClientResourceHandler>& handler) {
    glintPad::DataLogger* logger = handler->getLogger();
    return logger != nullptr && logger->getState() == glintPad::DataLogger::STATE_RECORDING;
}

}  // namespace

void PanelSquire::setRecordingLimits(const RecordingLimits& limits) {
    Lock lock(mLock);
    mLimits = limits;
}

int32_t PanelSquire::checkRunningLimits(uid_t uid) {
    uint32_t total = 0;
    uint32_t ofUid = 0;
    // A saved session's recording runs on without its client and counts for its user.
    for (const auto* table : {&mClients, &mSavedSessions}) {
        for (size_t i = 0; i < table->size(); ++i) {
            const sp<ClientResourceHandler>& handler = table->valueAt(i);
            if (!isRecording(handler)) continue;
            ++total;
            if (handler->mUid == uid) ++ofUid;
        }
    }
    if (ofUid >= mLimits.runningPerUid) {
        PS_LOG(LOG_REFUSED, "recording refused: uid %u runs %u recordings, the most one user may",
               static_cast<unsigned int>(uid), ofUid);
        return -EAGAIN;
    }
    if (total >= mLimits.runningTotal) {
        PS_LOG(LOG_REFUSED, "recording refused: %u recordings run, the most at once", total);
        return -EAGAIN;
    }
    return 0;
}

int32_t PanelSquire::checkFileQuota(uid_t uid) {
    const auto made = mFilesMade.find(uid);
    if (made != mFilesMade.end() && made->second >= mLimits.filesPerUid) {
        PS_LOG(LOG_REFUSED, "recording refused: uid %u made %u recording files, its quota",
               static_cast<unsigned int>(uid), made->second);
        return -EDQUOT;
    }
    return 0;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
