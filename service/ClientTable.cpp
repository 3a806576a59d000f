/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client table: open, close and the clean-up of a client.
 */

#include <hwbinder/IPCThreadState.h>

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

Return<int32_t> PanelSquire::open() {
    Lock lock(mLock);
    PS_LOG(LOG_INFO, "registering new client");
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();

    // A record whose process has exited while its exit was on its way here is not the
    // caller's, who reuses the pid: it is cleaned up before the caller gets one of its own.
    sp<ClientResourceHandler> existing = mClients.valueFor(pid);
    if (existing != nullptr && existing->mExitWatchId != 0 &&
        mExitWatch->hasExited(existing->mExitWatchId)) {
        cleanUpExitedClient(pid);
    }
    existing.clear();

    if (mClients.indexOfKey(pid) >= 0) {
        // A repeated open keeps the record as it is, settings, logger and state included.
        PS_LOG(LOG_INFO, "client pid %d is already registered", pid);
    } else {
        sp<ClientResourceHandler> handler = new (std::nothrow) ClientResourceHandler(this, pid);
        if (handler == nullptr) {
            PS_LOG(LOG_ERROR, "fail to allocate resource handler for %d", pid);
            return RESULT_SYSTEM_ERROR;
        }
        handler->mUid = ::android::hardware::IPCThreadState::self()->getCallingUid();
        PS_LOG(LOG_INFO, "registerClient new client %p, pid %d", static_cast<void*>(handler.get()),
               pid);
        if (mClients.add(pid, handler) < 0) {
            PS_LOG(LOG_ERROR, "fail to allocate resource handler for %d", pid);
            return RESULT_SYSTEM_ERROR;
        }
        watchExit(handler);
    }
    PS_LOG(LOG_INFO, "new client is registered for %d", pid);
    return RESULT_SUCCESS;
}

Return<int32_t> PanelSquire::close() {
    Lock lock(mLock);
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    // The record stays until its client dies; only the recording ends here.
    close(pid);
    return RESULT_SUCCESS;
}

int32_t PanelSquire::close(const int32_t& pid) {
    Lock lock(mLock);
    glintPad::DataLogger* logger = getLogger(pid);
    if (logger == nullptr) {
        PS_LOG(LOG_ERROR, "logger is not allocated for %d", pid);
        return RESULT_NO_RESOURCE;
    }

    // The recording a time limit was armed for ends here, whatever the controller answers.
    mClients.valueFor(pid)->endTimeLimit();
    const int32_t ret = mController->stopRecord(logger);
    // A controller that still records into the logger keeps its buffers.
    if (ret != 0) return ret;
    PS_LOG(LOG_INFO, "close: recording is stopped. release logger");
    logger->release();
    return RESULT_SUCCESS;
}

glintPad::DataLogger* PanelSquire::getLogger(const int32_t& pid) {
    const ssize_t index = mClients.indexOfKey(pid);
    if (index < 0) {
        PS_LOG(LOG_ERROR, "no client for %d", pid);
        return nullptr;
    }
    return mClients.valueAt(index)->getLogger();
}

void PanelSquire::cleanUpResourceHandler(const int32_t& pid, DetachedRecord* later) {
    Lock lock(mLock);
    // A copy: the caller's reference may name something that the removal below frees.
    const int32_t client = pid;
    PS_LOG(LOG_INFO, "clean-up resource handler allocated for the client %d", client);

    sp<ClientResourceHandler> handler = mClients.valueFor(client);
    if (handler != nullptr && handler->getSessionState()) {
        PS_LOG(LOG_INFO, "client session is saved so, don't close session(%d)", client);
        // The session outlives its client but is no longer any process's: a process that
        // gets the pid next opens a record of its own.
        cancelExitWatch(*handler);
        if (mSavedSessions.add(client, handler) >= 0) mClients.removeItem(client);
        return;
    }

    if (later != nullptr && handler != nullptr && handler->getLogger() != nullptr) {
        // Out of the table now, so no call finds it; its time limit ends here as close would
        // end it. The rest of close, and the removal's line, follow in finishCleanUp.
        handler->endTimeLimit();
        cancelExitWatch(*handler);
        mClients.removeItem(client);
        later->handler = handler;
        return;
    }

    close(client);
    if (handler != nullptr) cancelExitWatch(*handler);
    mClients.removeItem(client);
    PS_LOG(LOG_INFO, "client (pid = %d) was closed!", client);
    // Dropped while the lock is still held: the handler is destroyed here unless an operation
    // in progress holds it.
    handler.clear();
}

void PanelSquire::finishCleanUp(DetachedRecord* record) {
    sp<ClientResourceHandler> handler = std::move(record->handler);
    if (handler == nullptr) return;
    const int32_t client = handler->mPid.load();
    // The record is no call's to find: its logger is this thread's alone.
    glintPad::DataLogger* logger = handler->getLogger();
    // As close(pid) does; a controller that still records into the logger keeps its buffers.
    if (mController->stopRecord(logger) == 0) {
        PS_LOG(LOG_INFO, "close: recording is stopped. release logger");
        logger->release();
    }
    PS_LOG(LOG_INFO, "client (pid = %d) was closed!", client);
    // Its destructor takes the lock; the logger it deletes has nothing left to write.
    handler.clear();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
