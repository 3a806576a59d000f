/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The peer process a connection is accepted with: its pidfd follows the process that
 * connected, so a call it left behind is never served as another process that holds its pid
 * now; and a process younger than the connection is never taken for its peer.
 */

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "interface/PanelSquireTransactions.h"
#include "tests/support/PidReuse.h"
#include "tests/transport/TransportFixture.h"
#include "transport/Message.h"
#include "transport/PeerProcess.h"

namespace panelsquire_test {
namespace {

using android::hardware::transport::PeerPidfdSource;

// Blocks until a byte arrives on fd (or it closes).
void awaitByte(int fd) {
    char byte;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

TEST_F(TransportTest, CallOfAnExitedProcessIsNotServedAsTheNewHolderOfItsPid) {
    // Orphans of the test's children are reparented here, to be reaped.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    for (PeerPidfdSource source : {PeerPidfdSource::kPeerPidfd, PeerPidfdSource::kPidfdOpen}) {
        SCOPED_TRACE(source == PeerPidfdSource::kPeerPidfd ? "SO_PEERPIDFD" : "pidfd_open");
        mServer->stop();
        mService = new TestService();
        Server::Options serverOptions = options();
        serverOptions.peerPidfdSource = source;
        startServer(serverOptions);

        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = mSocketDir + "/" + socketName();
        ASSERT_LT(path.size(), sizeof(address.sun_path));
        memcpy(address.sun_path, path.c_str(), path.size());
        const android::hardware::transport::ParcelWriter noArguments;
        int exitNow[2];
        int callNow[2];
        ASSERT_EQ(0, pipe2(exitNow, O_CLOEXEC));
        ASSERT_EQ(0, pipe2(callNow, O_CLOEXEC));

        // The connecting process leaves its connection to a child of its own and exits; the
        // child calls open only once another process holds the pid. (A device's binder never
        // serves a call of a process that has died.)
        const pid_t connecting = fork();
        if (connecting == 0) {
            const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                _exit(1);
            }
            ::close(exitNow[1]);
            ::close(callNow[1]);
            if (fork() == 0) {
                awaitByte(callNow[0]);
                android::hardware::transport::sendMessage(
                        socket, ::vendor::orv::hardware::glintpad::panelsquire::V1_0::kOpen,
                        noArguments);
                // Until the test closes its end.
                awaitByte(callNow[0]);
                _exit(0);
            }
            awaitByte(exitNow[0]);
            _exit(0);
        }
        ASSERT_GT(connecting, 0);
        ::close(exitNow[0]);
        ::close(callNow[0]);
        EXPECT_TRUE(waitUntil([&] { return mServer->connectionCount() == 1; }));
        ::close(exitNow[1]);
        ASSERT_EQ(connecting, waitpid(connecting, nullptr, 0));
        const pid_t reuser = startChildWithPid(connecting);
        if (reuser < 0) {
            ::close(callNow[1]);
            GTEST_SKIP() << "pid " << connecting << " could not be reused (needs root)";
        }
        ASSERT_EQ(1, write(callNow[1], "c", 1));

        // The connection goes, with its call: served, it would be the running process's
        // open, which that process never made.
        EXPECT_TRUE(waitUntil([&] { return mServer->connectionCount() == 0; }));
        EXPECT_TRUE(mService->openCallers().empty());
        kill(reuser, SIGKILL);
        waitpid(reuser, nullptr, 0);
        // The connection's keeper, reparented here, ends with the pipe.
        ::close(callNow[1]);
        EXPECT_TRUE(waitUntil([] { return waitpid(-1, nullptr, WNOHANG) > 0; }));
    }
}

// A process that started after the connection was made cannot be the one that made it.
TEST(PeerProcessTest, PidfdOpenTakesNoProcessYoungerThanTheConnection) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair));
    const uint64_t before = android::hardware::transport::bootTicksNow();
    // A tick or more later: start times are whole ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t child = fork();
    if (child == 0) {
        for (;;) pause();
    }
    ASSERT_GT(child, 0);
    uint64_t started = 0;
    ASSERT_TRUE(android::hardware::transport::processStartTime(child, &started));
    EXPECT_GT(started, before);
    EXPECT_LE(started, android::hardware::transport::bootTicksNow());

    struct Case {
        const char* name;
        uint64_t connectedBy;
        bool taken;
    };
    const Case cases[] = {
            {"connected before the child started", before, false},
            {"connected after it started", android::hardware::transport::bootTicksNow(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        android::hardware::transport::PeerProcess peer = android::hardware::transport::takePeerProcess(
                pair[0], child, c.connectedBy, PeerPidfdSource::kPidfdOpen);
        EXPECT_EQ(peer.pidfd.ok(), c.taken);
        EXPECT_EQ(peer.gone, !c.taken);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // And once it is reaped, its pid names nobody.
    android::hardware::transport::PeerProcess peer = android::hardware::transport::takePeerProcess(
            pair[0], child, android::hardware::transport::bootTicksNow(),
            PeerPidfdSource::kPidfdOpen);
    EXPECT_FALSE(peer.pidfd.ok());
    EXPECT_TRUE(peer.gone);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace panelsquire_test
