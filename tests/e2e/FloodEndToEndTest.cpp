/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service under floods: a stderr nobody reads, clients that send megabyte commands from
 * many connections, and hundreds of recorders killed at once. Each is bounded in count and
 * time; the service must go on answering a bystander throughout.
 */

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HostTransport.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "interface/PanelSquireProxy.h"
#include "tests/e2e/ServiceProcess.h"
#include "transport/ClientChannel.h"
#include "transport/Message.h"
#include "transport/SocketDir.h"

namespace panelsquire_test {
namespace {

using android::sp;
using android::base::unique_fd;
using android::hardware::Return;
using android::hardware::transport::ClientChannel;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireProxy;

using Clock = std::chrono::steady_clock;

const std::string kSocketName =
        "vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire-PanelSquireService";

// A connection of its own, whose calls give up after a bounded wait.
sp<IPanelSquire> connectTo(const ServiceProcess& service, std::chrono::milliseconds timeout) {
    sp<ClientChannel> channel = ClientChannel::connect(service.socketDir(), kSocketName);
    if (channel == nullptr) return nullptr;
    channel->setCallTimeout(timeout);
    return new PanelSquireProxy(channel);
}

TEST(FloodEndToEndTest, StderrNobodyReadsStallsNoCallAndNoStop) {
    ServiceProcess service;
    ASSERT_EQ(0, mkfifo(service.logPath().c_str(), 0600));
    // Opened, never read: the service's writes fill it and then block.
    unique_fd neverRead(open(service.logPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(neverRead.ok());
    ASSERT_TRUE(service.start());

    // Each malformed message is a line of the transport's, each unknown event one of the
    // service's: together far more than the pipe and the queue hold.
    unique_fd dir;
    ASSERT_EQ(0, android::hardware::transport::openClientDir(service.socketDir(), &dir));
    for (int i = 0; i < 1500; ++i) {
        unique_fd socket;
        ASSERT_EQ(0, android::hardware::transport::connectAt(dir.get(), kSocketName, &socket));
        const char garbage[3] = {1, 2, 3};
        ASSERT_EQ(3, write(socket.get(), garbage, sizeof(garbage)));
    }
    sp<IPanelSquire> client = connectTo(service, std::chrono::seconds(5));
    ASSERT_NE(nullptr, client);
    for (int i = 0; i < 3000; ++i) {
        Return<int32_t> answered = client->sendEvent(-7001, i);
        ASSERT_TRUE(answered.isOk()) << "call " << i << ": " << answered.description();
    }
    // A new connection is still served, after all those lines.
    sp<IPanelSquire> late = connectTo(service, std::chrono::seconds(5));
    ASSERT_NE(nullptr, late);
    EXPECT_TRUE(late->getRecordPacketSize().isOk());
    client.clear();
    late.clear();

    // The queue waits its drain limit for the pipe once, then the process ends.
    const Clock::time_point asked = Clock::now();
    service.process().kill(SIGTERM);
    EXPECT_EQ(0, service.process().waitForExit(std::chrono::seconds(15)));
    RecordProperty("stop_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       Clock::now() - asked)
                                                       .count()));
}

}  // namespace
}  // namespace panelsquire_test
