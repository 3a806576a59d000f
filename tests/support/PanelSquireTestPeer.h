/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Lets tests look at the service's client table and lock.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_PANELSQUIRETESTPEER_H
#define PANELSQUIRE_TESTS_SUPPORT_PANELSQUIRETESTPEER_H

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

    static pthread_mutex_t& lock(PanelSquire& service) { return service.mLock; }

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
