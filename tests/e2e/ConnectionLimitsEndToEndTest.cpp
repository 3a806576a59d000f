/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service process under many connections: a thousand clients are served at once, and
 * idle connections beyond a user's share never shut a new client out.
 */

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/PanelSquireProxy.h"
#include "tests/e2e/ServiceProcess.h"
#include "transport/ClientChannel.h"
#include "transport/SocketDir.h"

namespace panelsquire_test {
namespace {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::transport::ClientChannel;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireProxy;

const std::string kSocketName =
        android::hardware::transport::socketName(IPanelSquire::descriptor, "PanelSquireService");

class ConnectionLimitsEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &mLimit));
        rlimit raised = mLimit;
        raised.rlim_cur = mLimit.rlim_max;
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
        ASSERT_TRUE(mService.start()) << mService.log();
    }

    void TearDown() override {
        EXPECT_EQ(0, mService.stop()) << mService.log();
        setrlimit(RLIMIT_NOFILE, &mLimit);
    }

    // Descriptors this process may still open, the test's own needs set aside.
    size_t room() const {
        return mLimit.rlim_max > 256 ? static_cast<size_t>(mLimit.rlim_max) - 256 : 0;
    }

    rlimit mLimit{};
    ServiceProcess mService;
};

TEST_F(ConnectionLimitsEndToEndTest, AThousandClientsAreServedAtOnce) {
    constexpr size_t kClients = 1000;
    if (room() < kClients) GTEST_SKIP() << "needs " << kClients << " descriptors";
    std::vector<sp<IPanelSquire>> clients;
    for (size_t i = 0; i < kClients; ++i) {
        sp<ClientChannel> channel = ClientChannel::connect(mService.socketDir(), kSocketName);
        ASSERT_NE(nullptr, channel) << i;
        channel->setCallTimeout(kGenerousWait);
        clients.push_back(new PanelSquireProxy(channel));
    }
    for (int round = 0; round < 2; ++round) {
        size_t served = 0;
        for (const sp<IPanelSquire>& client : clients) served += client->ping().isOk() ? 1 : 0;
        EXPECT_EQ(kClients, served) << "round " << round << "\n" << mService.log();
    }
}

TEST_F(ConnectionLimitsEndToEndTest, IdleConnectionsBeyondAUsersShareDoNotShutOutANewClient) {
    // The service takes its descriptor limit as this process does: the same hard limit.
    const size_t total = std::min<size_t>(8192, room());
    const size_t share = total * 3 / 4;
    if (share == 0) GTEST_SKIP() << "too few descriptors";
    unique_fd dir;
    ASSERT_EQ(0, android::hardware::transport::openClientDir(mService.socketDir(), &dir));
    std::vector<unique_fd> idle;
    for (size_t i = 0; i < share + 4; ++i) {
        unique_fd socket;
        ASSERT_EQ(0, android::hardware::transport::connectAt(dir.get(), kSocketName, &socket));
        idle.push_back(std::move(socket));
    }

    ChildProcess client;
    ASSERT_TRUE(client.start(mService.client({"cycle", "after-idle-flood.rec"})));
    EXPECT_EQ(0, client.waitForExit()) << mService.log();
    // The connection idle the longest gave way, told that the service closed it.
    pollfd first{idle.front().get(), POLLIN, 0};
    EXPECT_EQ(1, poll(&first, 1, static_cast<int>(kGenerousWait.count())));
    android::hardware::transport::MessageHeader notice{};
    EXPECT_EQ(ssize_t(sizeof(notice)), recv(idle.front().get(), &notice, sizeof(notice), 0));
    EXPECT_EQ(android::hardware::transport::kClosedCode, notice.code);
    char byte;
    EXPECT_EQ(0, recv(idle.front().get(), &byte, 1, 0));
}

}  // namespace
}  // namespace panelsquire_test
