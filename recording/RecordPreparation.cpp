/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Preparing a client's data logger.
 */

#include <hwbinder/IPCThreadState.h>

#include <memory>
#include <new>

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

constexpr int32_t kOutputNotSet = -1;

bool hasConfigPacket(int32_t output) {
    return output == glintPad::DataLogger::OUTPUT_DUMP_FILE ||
           output == glintPad::DataLogger::OUTPUT_ROLLING_LOG;
}

}  // namespace

Return<int32_t> PanelSquire::prepareRecord() {
    Lock lock(mLock);
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "can't find resourceHandler for %d", pid);
        return RESULT_NO_RESOURCE;
    }

    // The logger is attached before anything else can fail, so a later failure leaves it in
    // place for the next preparation.
    if (handler->getLogger() != nullptr) {
        PS_LOG(LOG_INFO, "Logger is already allocated for %d", pid);
    } else {
        PS_LOG(LOG_INFO, "Logger is not allocated yet for %d, create new one", pid);
        std::unique_ptr<glintPad::DataLogger> created(new (std::nothrow) glintPad::DataLogger());
        int ret = created != nullptr ? created->init() : RESULT_SYSTEM_ERROR;
        if (ret != 0) {
            PS_LOG(LOG_ERROR, "fail to initialize dataLogger for %d, ret = %d", pid, ret);
            return ret;
        }
        handler->setLogger(created.release());
        PS_LOG(LOG_INFO, "Logger is allocated to %d", pid);
    }
    glintPad::DataLogger* logger = handler->getLogger();

    const int32_t output = handler->mRecordOutput;
    if (output == glintPad::DataLogger::OUTPUT_ROLLING_LOG) {
        // Only one rolling-log session may be saved at a time, the caller's own included.
        if (anySessionSaved()) {
            PS_LOG(LOG_INFO, "Another session is active. can't initiate new one");
            return RESULT_INVALID_STATE;
        }
    }
    if (output == kOutputNotSet) {
        PS_LOG(LOG_ERROR, "Record Output is not set");
        return RESULT_INVALID_PARAMETER;
    }

    PS_LOG(LOG_INFO, "set output %d to the logger", output);
    int ret = logger->setOutput(output);
    if (ret != 0) {
        PS_LOG(LOG_ERROR, "fail to set output %d to the logger", output);
        return ret;
    }

    if (output == glintPad::DataLogger::OUTPUT_ROLLING_LOG && handler->mRollingLogSize != 0) {
        ret = logger->setRollingLogSize(handler->mRollingLogSize);
        if (ret != 0) {
            PS_LOG(LOG_ERROR, "fail to set rollingLogSize %u to the logger, ret = %d",
                   static_cast<unsigned>(handler->mRollingLogSize), ret);
            return ret;
        }
    }

    if (!handler->mRecordFile.empty()) {
        ret = logger->setDumpFilePath(handler->mRecordFile);
        if (ret != 0) {
            PS_LOG(LOG_ERROR, "fail to set file %s to the logger", handler->mRecordFile.c_str());
            return ret;
        }
    } else {
        PS_LOG(LOG_INFO, "recordFile is not set");
    }

    logger->setPacketSize(mController->getPacketSize());

    // Every prepare on a file output makes a file: a user's are bounded in number.
    const bool makesFile = hasConfigPacket(output);
    if (makesFile) {
        ret = checkFileQuota(handler->mUid);
        if (ret != 0) return ret;
    }
    ret = logger->prepare();
    if (ret != 0) {
        PS_LOG(LOG_ERROR, "fail to prepare recording");
        return ret;
    }
    if (makesFile) ++mFilesMade[handler->mUid];

    if (!hasConfigPacket(output)) return RESULT_SUCCESS;
    return writeConfigPacket(logger);
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
