/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Lets tests look at the service's client table and lock.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_PANELSQUIRETESTPEER_H
#define PANELSQUIRE_TESTS_SUPPORT_PANELSQUIRETESTPEER_H

#include <pthread.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "service/PanelSquire.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

class PanelSquireTestPeer {
  public:
    using Handler = PanelSquire::ClientResourceHandler;

    // The handler under pid, or null.
    static sp<Handler> handler(PanelSquire& service, int32_t pid) {
        PanelSquire::Lock lock(service.mLock);
        return service.mClients.valueFor(pid);
    }

    // The table's keys in table order.
    static std::vector<int32_t> pids(PanelSquire& service) {
        PanelSquire::Lock lock(service.mLock);
        std::vector<int32_t> keys;
        for (size_t i = 0; i < service.mClients.size(); ++i) {
            keys.push_back(service.mClients.keyAt(i));
        }
        return keys;
    }

    // The saved session under id whose client has exited, or null.
    static sp<Handler> savedSession(PanelSquire& service, int32_t id) {
        PanelSquire::Lock lock(service.mLock);
        return service.mSavedSessions.valueFor(id);
    }
    // The ids of the saved sessions whose clients have exited, in order.
    static std::vector<int32_t> savedSessionIds(PanelSquire& service) {
        PanelSquire::Lock lock(service.mLock);
        std::vector<int32_t> ids;
        for (size_t i = 0; i < service.mSavedSessions.size(); ++i) {
            ids.push_back(service.mSavedSessions.keyAt(i));
        }
        return ids;
    }
    // Ends every saved session whose client has exited, as a service that stops would: its
    // recording is stopped and its record dropped.
    static void dropSavedSessions(PanelSquire& service) {
        PanelSquire::Lock lock(service.mLock);
        while (service.mSavedSessions.size() != 0) {
            sp<Handler> h = service.mSavedSessions.valueAt(0);
            service.mSavedSessions.removeItemsAt(0);
            h->setSessionState(false);
            service.stopRecordOf(h->mPid.load(), h);
        }
    }
    static pthread_mutex_t& lock(PanelSquire& service) { return service.mLock; }

    // Whether the service's lock is taken, seen from a thread that does not hold it.
    static bool lockTaken(PanelSquire& service) {
        bool taken = false;
        std::thread probe([&] {
            const int result = pthread_mutex_trylock(&service.mLock);
            if (result == 0) pthread_mutex_unlock(&service.mLock);
            taken = result == EBUSY;
        });
        probe.join();
        return taken;
    }

    // Runs fn with the service's lock held and answers what fn answers.
    template <typename Fn>
    static auto underLock(PanelSquire& service, Fn fn) {
        PanelSquire::Lock lock(service.mLock);
        return fn();
    }
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_TESTS_SUPPORT_PANELSQUIRETESTPEER_H
