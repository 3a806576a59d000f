/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A client callback object that behaves like one living in another process: linkToDeath
 * records each link (recipient held weakly, as the platform does, with its cookie), can be
 * told to refuse or to fail in transport, and die() notifies every recipient still alive,
 * once per link, from a thread of its own.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_FAKEREMOTECALLBACK_H
#define PANELSQUIRE_TESTS_SUPPORT_FAKEREMOTECALLBACK_H

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquireCallback.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace panelsquire_test {

class FakeRemoteCallback
    : public ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback {
  public:
    enum class LinkAnswer { kLink, kRefuse, kTransportFailure };

    struct Link {
        ::android::wp<::android::hardware::hidl_death_recipient> recipient;
        uint64_t cookie;
    };

    bool isRemote() const override { return true; }

    ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie) override {
        std::lock_guard<std::mutex> guard(mLock);
        ++mLinkCalls;
        if (mAnswer == LinkAnswer::kTransportFailure) {
            return ::android::hardware::Status::fromStatusT(::android::DEAD_OBJECT);
        }
        if (mAnswer == LinkAnswer::kRefuse || mDead) return false;
        mLinks.push_back({recipient, cookie});
        return true;
    }

    void answerLinksWith(LinkAnswer answer) {
        std::lock_guard<std::mutex> guard(mLock);
        mAnswer = answer;
    }

    std::vector<Link> links() const {
        std::lock_guard<std::mutex> guard(mLock);
        return mLinks;
    }

    int linkCalls() const {
        std::lock_guard<std::mutex> guard(mLock);
        return mLinkCalls;
    }

    // The process dies: the platform's thread notifies each recipient that still exists.
    // Returns the thread; the caller joins it.
    std::thread startDying() {
        std::vector<Link> links;
        {
            std::lock_guard<std::mutex> guard(mLock);
            mDead = true;
            links.swap(mLinks);
        }
        ::android::wp<::android::hidl::base::V1_0::IBase> self(this);
        return std::thread([links, self] {
            for (const Link& link : links) {
                ::android::sp<::android::hardware::hidl_death_recipient> recipient =
                        link.recipient.promote();
                if (recipient != nullptr) recipient->serviceDied(link.cookie, self);
            }
        });
    }

    // Dies and waits until every notification has been delivered.
    void die() { startDying().join(); }

  private:
    mutable std::mutex mLock;
    LinkAnswer mAnswer = LinkAnswer::kLink;
    bool mDead = false;
    int mLinkCalls = 0;
    std::vector<Link> mLinks;
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_FAKEREMOTECALLBACK_H
