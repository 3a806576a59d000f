/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What a recording timer's notification carries instead of its handler's address. A token
 * names a handler weakly: the notification promotes it, which fails once the handler's last
 * strong reference is gone, so an expiry never reaches a handler whose destruction has
 * begun. Tokens are never reused.
 */

#ifndef PANELSQUIRE_SERVICE_TIMERTOKENS_H
#define PANELSQUIRE_SERVICE_TIMERTOKENS_H

#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <cstddef>
#include <cstdint>

#include "service/PanelSquire.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

class TimerTokens {
  public:
    using Handler = PanelSquire::ClientResourceHandler;

    // A new token for handler; 0 when it could not be registered.
    static uint64_t add(const wp<Handler>& handler);
    // The handler still alive under token, or null. Never blocks on the service's lock.
    static sp<Handler> promote(uint64_t token);
    // After this, promote(token) answers null.
    static void withdraw(uint64_t token);
    // How many tokens are registered and not withdrawn.
    static size_t count();
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_SERVICE_TIMERTOKENS_H
