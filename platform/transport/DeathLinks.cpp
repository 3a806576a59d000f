/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "transport/DeathLinks.h"

#include <utility>

namespace android {
namespace hardware {
namespace transport {

using ::android::hidl::base::V1_0::IBase;

bool DeathLinks::link(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                      const wp<IBase>& who) {
    if (recipient == nullptr) return false;
    std::lock_guard<std::mutex> guard(mLock);
    if (mDied) return false;
    mLinks.push_back(Link{recipient, recipient.get(), cookie, who, who.unsafe_get()});
    return true;
}

bool DeathLinks::unlink(const sp<hidl_death_recipient>& recipient, const IBase* who) {
    std::vector<Link> removed;  // released outside the lock
    std::lock_guard<std::mutex> guard(mLock);
    bool found = false;
    for (auto it = mLinks.begin(); it != mLinks.end();) {
        if (it->recipientAddress == recipient.get() && it->whoAddress == who) {
            removed.push_back(std::move(*it));
            it = mLinks.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

bool DeathLinks::hasLinks() {
    std::lock_guard<std::mutex> guard(mLock);
    return !mLinks.empty();
}

void DeathLinks::notifyDied() {
    std::vector<Link> links;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mDied) return;
        mDied = true;
        links.swap(mLinks);
    }
    for (const Link& link : links) {
        sp<hidl_death_recipient> recipient = link.recipient.promote();
        if (recipient != nullptr) recipient->serviceDied(link.cookie, link.who);
    }
}

}  // namespace transport
}  // namespace hardware
}  // namespace android
