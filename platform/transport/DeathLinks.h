/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The death links made on the objects that came in over one connection. When the connection
 * closes, every recipient still alive is told once per link. Recipients are held weakly: a
 * link never keeps its recipient alive.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_DEATHLINKS_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_DEATHLINKS_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace android {
namespace hardware {
namespace transport {

class DeathLinks : public virtual RefBase {
  public:
    // Links recipient to the death of who. False once the connection has closed.
    bool link(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
              const wp<hidl::base::V1_0::IBase>& who);
    // Removes the links of recipient on who. False when there was none.
    bool unlink(const sp<hidl_death_recipient>& recipient, const hidl::base::V1_0::IBase* who);

    // True while some link is in place.
    bool hasLinks();

    // The connection has closed: tells every live recipient, once. Holds no lock while a
    // recipient runs, so a recipient may call into anything.
    void notifyDied();

  private:
    struct Link {
        wp<hidl_death_recipient> recipient;
        const hidl_death_recipient* recipientAddress;
        uint64_t cookie;
        wp<hidl::base::V1_0::IBase> who;
        const hidl::base::V1_0::IBase* whoAddress;
    };

    std::mutex mLock;
    bool mDied = false;
    std::vector<Link> mLinks;
};

// Held while the transport lets go of a recipient it told of a death (never while one ends),
// and taken by a recipient's last release.
std::mutex& recipientReleaseLock();

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_DEATHLINKS_H
