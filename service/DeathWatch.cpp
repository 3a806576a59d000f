/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The death watch on client processes. A client's callback object is only a token for its
 * life: the service links the client's handler to its death and never calls it.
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

// The death link's cookie: the client's pid, widened with its sign.
uint64_t cookieFor(int32_t pid) {
    return static_cast<uint64_t>(static_cast<int64_t>(pid));
}

}  // namespace

Return<int32_t> PanelSquire::registerCallback(const sp<IPanelSquireCallback>& callback) {
    Lock lock(mLock);
    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    if (callback == nullptr) {
        PS_LOG(LOG_ERROR, "callback is nullptr");
        return RESULT_FAILURE;
    }

    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "no client for %d", pid);
        return RESULT_NO_RESOURCE;
    }

    // A link that failed in transport counts as refused. Either way the client is not told.
    const bool linked = callback->linkToDeath(handler, cookieFor(pid)).withDefault(false);
    if (!linked) {
        PS_LOG(LOG_DEATH_LINK, "fail to link deathRecipient to the client %d", pid);
    } else {
        handler->mDeathLinked = true;
    }
    return RESULT_SUCCESS;
}

Return<int32_t> PanelSquire::unregisterCallback() {
    // Links stay until their client dies or their handler is destroyed.
    Lock lock(mLock);
    return RESULT_SUCCESS;
}

void PanelSquire::watchExit(const sp<ClientResourceHandler>& handler) {
    if (mExitWatch == nullptr) return;
    const int32_t pid = handler->mPid.load();
    // Held strongly: the watch lasts no longer than the record, which holds the service too.
    const sp<PanelSquire> service(this);
    handler->mExitWatchId =
            mExitWatch->watch(pid, [service, pid](uint64_t id) { service->clientExited(pid, id); });
}

void PanelSquire::cancelExitWatch(ClientResourceHandler& handler) {
    if (handler.mExitWatchId == 0) return;
    mExitWatch->cancel(handler.mExitWatchId);
    handler.mExitWatchId = 0;
}

void PanelSquire::clientExited(int32_t pid, uint64_t watchId) {
    DetachedRecord later;
    {
        Lock lock(mLock);
        sp<ClientResourceHandler> handler = mClients.valueFor(pid);
        // Cleaned up already, or the record under pid is no longer the one watched.
        if (handler == nullptr || handler->mExitWatchId != watchId) return;
        // Its death notification cleans up, as before. The watch stays in place, so that a
        // process that reuses the pid before that notification arrives finds the record gone.
        if (handler->mDeathLinked) return;
        handler.clear();
        cleanUpExitedClient(pid, &later);
    }
    finishCleanUp(&later);
}

void PanelSquire::cleanUpExitedClient(int32_t pid, DetachedRecord* later) {
    Lock lock(mLock);
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) return;
    cancelExitWatch(*handler);
    // A linked record whose exit was seen first is cleaned up here all the same; its link
    // worked, its notification is just late.
    const bool linked = handler->mDeathLinked;
    handler.clear();
    if (!linked) PS_LOG(LOG_INFO, "the client %d exited without a death link, cleaning up", pid);
    cleanUpResourceHandler(pid, later);
}

void PanelSquire::ClientResourceHandler::serviceDied(
        uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& /*who*/) {
    PS_LOG(LOG_INFO, "the client %lu is died", static_cast<unsigned long>(cookie));

    const sp<PanelSquire> service = mParent;
    DetachedRecord later;
    {
        Lock lock(service->mLock);
        serviceDiedLocked(cookie, &later);
    }
    // Many clients dying at once each drain their recording here, side by side, while the
    // others' calls go on.
    service->finishCleanUp(&later);
}

void PanelSquire::ClientResourceHandler::serviceDiedLocked(uint64_t cookie, DetachedRecord* later) {
    const sp<PanelSquire> service = mParent;
    // Read under the lock: a hand-over moves the handler to its taker's pid, and the link
    // that the saving client made must not end the taker's session.
    const int32_t pid = mPid.load();
    if (cookie != cookieFor(pid)) {
        PS_LOG(LOG_INFO, "the client %lu gave its session to %d, nothing to clean up",
               static_cast<unsigned long>(cookie), pid);
        return;
    }
    // Another link of a saver whose exit left its session to nobody: it stays for a restore.
    if (service->mSavedSessions.valueFor(pid) == this) {
        PS_LOG(LOG_INFO, "clean-up resource handler allocated for the client %d", pid);
        PS_LOG(LOG_INFO, "client session is saved so, don't close session(%d)", pid);
        return;
    }
    // A handler replaced in a hand-over (and still held by an operation in progress) no
    // longer speaks for its pid: the record there now is another client's session.
    const sp<ClientResourceHandler> current = service->mClients.valueFor(pid);
    if (current != nullptr && current != this) {
        PS_LOG(LOG_INFO, "the record of the client %lu was replaced, nothing to clean up",
               static_cast<unsigned long>(cookie));
        return;
    }
    service->cleanUpResourceHandler(pid, later);
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
