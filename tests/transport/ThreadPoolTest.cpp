/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The joined thread of a service process, and death links on their own.
 */

#include <gtest/gtest.h>
#include <hidl/HidlTransportSupport.h>
#include <hidl/HostTransport.h>

#include <atomic>
#include <thread>

#include "tests/transport/ProcessSupport.h"
#include "tests/transport/TestService.h"
#include "transport/DeathLinks.h"

namespace panelsquire_test {
namespace {

using android::hardware::transport::DeathLinks;

// Tests two parts of the transport without any service: a thread inside joinRpcThreadpool that
// must come back after a stop request, and a DeathLinks object whose deaths are triggered by hand
// through notifyDied.
TEST(ThreadPoolTest, JoinReturnsOnceStopIsAsked) {
    static int runs = 0;
    // The static count outlives the test object, so a repeated run in the same process is skipped.
    if (++runs > 1) GTEST_SKIP() << "a stop request lasts for the life of the process";
    android::hardware::configureRpcThreadpool(4, true);
    std::atomic<bool> returned{false};
    std::thread joined([&] {
        android::hardware::joinRpcThreadpool();
        returned = true;
    });
    EXPECT_FALSE(returned.load());
    android::hardware::host::stopRpcThreadpool();
    EXPECT_TRUE(waitUntil([&] { return returned.load(); }));
    joined.join();
}

TEST(DeathLinksTest, EachLinkFiresOnceAndNoneAfterTheDeath) {
    sp<DeathLinks> links = new DeathLinks();
    sp<CountingRecipient> recipient = new CountingRecipient();
    EXPECT_TRUE(links->link(recipient, 1, nullptr));
    EXPECT_TRUE(links->link(recipient, 2, nullptr));
    EXPECT_TRUE(links->link(recipient, 3, nullptr));
    // One unlink drops all three links of this recipient, not just the latest: the next unlink
    // finds none, and cookies 1 to 3 are missing from the result below.
    EXPECT_TRUE(links->unlink(recipient, nullptr));
    EXPECT_FALSE(links->unlink(recipient, nullptr));
    EXPECT_TRUE(links->link(recipient, 4, nullptr));

    links->notifyDied();
    // The second notice must add nothing, so cookie 4 appears once.
    links->notifyDied();
    EXPECT_EQ(std::vector<uint64_t>{4}, recipient->cookies());
    EXPECT_FALSE(links->link(recipient, 5, nullptr));
}

}  // namespace
}  // namespace panelsquire_test
