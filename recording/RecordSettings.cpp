/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Record settings and the shared buffer.
 */

#include <hidlmemory/mapping.h>
#include <hwbinder/IPCThreadState.h>

#include <string>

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

int32_t callingPid() {
    return ::android::hardware::IPCThreadState::self()->getCallingPid();
}

}  // namespace

Return<int32_t> PanelSquire::setRecordOutput(int32_t output) {
    Lock lock(mLock);
    const int32_t pid = callingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "can't find resourceHandler for %d", pid);
        return RESULT_NO_RESOURCE;
    }
    // Any value is kept; only the logger can refuse it, at the next preparation.
    handler->mRecordOutput = output;
    return RESULT_SUCCESS;
}

Return<int32_t> PanelSquire::setRecordFile(const hidl_string& path) {
    Lock lock(mLock);
    PS_LOG(LOG_INFO, "setRecordFile E");
    // The path ends at its first NUL.
    const std::string file(path.c_str());
    const int32_t pid = callingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "can't find resourceHandler for %d", pid);
        return RESULT_NO_RESOURCE;
    }
    handler->mRecordFile = file;
    return RESULT_SUCCESS;
}

Return<uint32_t> PanelSquire::getRecordPacketSize() {
    Lock lock(mLock);
    return static_cast<uint32_t>(mController->getPacketSize());
}

Return<int32_t> PanelSquire::setSharedMemory(const hidl_memory& buffer) {
    Lock lock(mLock);
    PS_LOG(LOG_INFO, "setSharedMemmory");
    if (buffer.size() > kMaxSharedMemorySize) {
        PS_LOG(LOG_ERROR, "shared memory of %llu bytes is larger than %llu bytes",
               static_cast<unsigned long long>(buffer.size()),
               static_cast<unsigned long long>(kMaxSharedMemorySize));
        return RESULT_INVALID_PARAMETER;
    }
    sp<IMemory> memory = ::android::hardware::mapMemory(buffer);
    if (memory == nullptr) {
        PS_LOG(LOG_ERROR, "fail to get memory from hidl_memory");
        return RESULT_INVALID_PARAMETER;
    }
    const int32_t pid = callingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "can't find resourceHandler for %d", pid);
        return RESULT_NO_RESOURCE;
    }
    glintPad::DataLogger* logger = handler->getLogger();
    if (logger == nullptr) {
        PS_LOG(LOG_ERROR, "logger is not allocated for %d", pid);
        return RESULT_NO_RESOURCE;
    }

    memory->update();
    void* address = memory->getPointer();
    PS_LOG(LOG_INFO, "memory pointer %p", address);
    const int refused = logger->setBuffer(address);
    if (refused != 0) {
        PS_LOG(LOG_ERROR, "logger refused the shared memory of %d, ret = %d", pid, refused);
        // The logger lets go of its buffer even when it refuses the new one: give the former
        // one back, which stays mapped.
        if (handler->mSharedMemory != nullptr) {
            logger->setBuffer(handler->mSharedMemory->getPointer());
        }
        return RESULT_INVALID_PARAMETER;
    }
    memory->commit();
    // The earlier mapping goes only now, after the logger has switched to the new one.
    handler->mSharedMemory = memory;
    return RESULT_SUCCESS;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
