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
        if (recipient == nullptr) continue;
        recipient->serviceDied(link.cookie, link.who);
        // This thread may hold it last but one (see hidl_death_recipient::onLastStrongRef):
        // its last reads of the recipient are made under the lock, and the recipient may end
        // here after it, with no lock held.
        sp<RefBase> held;
        {
            std::lock_guard<std::mutex> guard(recipientReleaseLock());
            held = recipient;
            recipient.clear();
        }
    }
}

std::mutex& recipientReleaseLock() {
    // Never destroyed: a recipient may end during the process's exit.
    static std::mutex* lock = new std::mutex();
    return *lock;
}

}  // namespace transport

void hidl_death_recipient::onLastStrongRef(const void* id) {
    { std::lock_guard<std::mutex> guard(transport::recipientReleaseLock()); }
    RefBase::onLastStrongRef(id);
}

}  // namespace hardware
}  // namespace android
