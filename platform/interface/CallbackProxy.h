/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service side of a client's IPanelSquireCallback. It has nothing to call; its death
 * links go to the connection it came on and fire when that closes.
 */

#ifndef PANELSQUIRE_PLATFORM_INTERFACE_CALLBACKPROXY_H
#define PANELSQUIRE_PLATFORM_INTERFACE_CALLBACKPROXY_H

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquireCallback.h>

#include <cstdint>

#include "transport/DeathLinks.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

class CallbackProxy : public IPanelSquireCallback {
  public:
    CallbackProxy(const ::android::sp<::android::hardware::transport::DeathLinks>& links,
                  uint64_t token)
        : mLinks(links), mToken(token) {}

    bool isRemote() const override { return true; }

    // Holds recipient weakly; false once the client's connection has closed.
    ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie) override;
    // Removes the links of recipient made through this proxy (each call that passes the
    // client's object brings a proxy of its own).
    ::android::hardware::Return<bool> unlinkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

    // The client's own name for the object, the same for each time it is passed.
    uint64_t token() const { return mToken; }

  private:
    const ::android::sp<::android::hardware::transport::DeathLinks> mLinks;
    const uint64_t mToken;
};

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_PLATFORM_INTERFACE_CALLBACKPROXY_H
