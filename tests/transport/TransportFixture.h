/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A test service served on a socket in a private directory, and clients of it.
 */

#ifndef PANELSQUIRE_TESTS_TRANSPORT_TRANSPORTFIXTURE_H
#define PANELSQUIRE_TESTS_TRANSPORT_TRANSPORTFIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "interface/PanelSquireProxy.h"
#include "interface/PanelSquireStub.h"
#include "tests/transport/ProcessSupport.h"
#include "tests/transport/TestService.h"
#include "transport/ClientChannel.h"
#include "transport/Server.h"
#include "transport/SocketDir.h"

namespace panelsquire_test {

using ::android::hardware::transport::ClientChannel;
using ::android::hardware::transport::kNoGroup;
using ::android::hardware::transport::Server;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireProxy;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::PanelSquireStub;

// Gives each test a TestService behind a stub, served on a socket in a fresh directory, and
// several ways to reach it: a channel, a proxy over a channel, a bare socket, or the arguments for
// a separate peer process. SetUp fixes the directory path and the service before startServer,
// which uses both. Server and clients build the socket name from this instance, so they meet at
// the same file.
constexpr const char* kInstance = "test";

class TransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path would turn the socket directory into "/sockets", outside any private
        // directory.
        ASSERT_FALSE(mDir.path().empty());
        mSocketDir = mDir.file("sockets");
        mService = new TestService();
        startServer();
    }

    void TearDown() override {
        // TearDown also runs when SetUp failed, and then there may be no server.
        if (mServer != nullptr) mServer->stop();
    }

    static Server::Options options() { return Server::defaultOptions(4, kNoGroup); }

    // Serves whatever mService holds at the time of the call, so a test can stop the server, swap
    // the service and call this again.
    void startServer(const Server::Options& serverOptions = options()) {
        android::base::unique_fd dir;
        ASSERT_EQ(0, android::hardware::transport::openServiceDir(mSocketDir, kNoGroup, &dir));
        int error = 0;
        mServer = Server::start(dir.get(), socketName(), new PanelSquireStub(mService),
                                serverOptions, &error);
        ASSERT_NE(nullptr, mServer) << strerror(-error);
    }

    static std::string socketName() {
        return android::hardware::transport::socketName(IPanelSquire::descriptor, kInstance);
    }

    sp<ClientChannel> connectChannel() { return ClientChannel::connect(mSocketDir, socketName()); }

    sp<IPanelSquire> connectProxy() {
        sp<ClientChannel> channel = connectChannel();
        // Answers null when no connection was made, which lets tests check that a service is gone.
        return channel == nullptr ? nullptr : new PanelSquireProxy(channel);
    }

    // A connection with no channel on it, to send anything at all.
    android::base::unique_fd rawConnection() {
        android::base::unique_fd dir;
        android::base::unique_fd socket;
        EXPECT_EQ(0, android::hardware::transport::openClientDir(mSocketDir, &dir));
        EXPECT_EQ(0, android::hardware::transport::connectAt(dir.get(), socketName(), &socket));
        return socket;
    }

    std::vector<std::string> peerArgs(const std::string& mode, const std::string& count = "") {
        // The order follows the peer's command line: program, directory, instance, mode, then the
        // optional count.
        std::vector<std::string> args{TRANSPORT_PEER_PATH, mSocketDir, kInstance, mode};
        if (!count.empty()) args.push_back(count);
        return args;
    }

    // Declared first and so destroyed last: the directory is removed after the fixture has let go
    // of its server and service.
    TempDir mDir;
    std::string mSocketDir;
    sp<TestService> mService;
    sp<Server> mServer;
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_TRANSPORT_TRANSPORTFIXTURE_H
