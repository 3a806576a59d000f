/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The viewer's server against clients that hold connections: more than it has threads, some
 * sending their request a byte at a time, some idling on a kept-alive connection. A request
 * with the token must still be answered, and the slow connections cut off. Loopback only;
 * every loop is bounded.
 */

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "viewer/ViewerServer.h"

namespace {

using namespace std::chrono_literals;
using panelsquire::viewer::ParameterView;
using panelsquire::viewer::ViewerServer;
using panelsquire::viewer::ViewerSettings;
using Clock = std::chrono::steady_clock;

constexpr int kTricklers = 40;  // more than the server's threads
constexpr int kIdlers = 40;
constexpr auto kGiveUp = 15s;

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True once the server closed fd: what it answered before is read past to the end of file.
bool closedByServer(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

class SlowClientsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ViewerSettings settings;
        settings.limits.requestReadTime = 1s;
        settings.limits.keepAliveIdle = 1s;
        mServer = std::make_unique<ViewerServer>(settings, nullptr,
                                                 [](const std::string&) { return ParameterView(); });
        std::string error;
        ASSERT_TRUE(mServer->bind(&error)) << error;
        mServing = std::thread([this] { mServer->serve(); });
    }
    void TearDown() override {
        for (int fd : mSockets) close(fd);
        mServer->stop();
        mServing.join();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(mServer->port()); }

    std::unique_ptr<ViewerServer> mServer;
    std::thread mServing;
    std::vector<int> mSockets;
};

TEST_F(SlowClientsTest, RequestsAreServedWhileSlowAndIdleConnectionsAreCutOff) {
    const std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n";
    std::vector<int> tricklers;
    for (int i = 0; i < kTricklers; ++i) {
        int fd = connectTo(mServer->port());
        ASSERT_GE(fd, 0);
        mSockets.push_back(fd);
        tricklers.push_back(fd);
        ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    }
    // Kept alive after one whole request, then silent. Without a token: answered 403 at once.
    std::vector<int> idlers;
    for (int i = 0; i < kIdlers; ++i) {
        int fd = connectTo(mServer->port());
        ASSERT_GE(fd, 0);
        mSockets.push_back(fd);
        idlers.push_back(fd);
        const std::string request = head + "\r\n";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }

    // The tricklers send a header byte every 100 ms for as long as they are let.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        const auto until = Clock::now() + kGiveUp;
        while (!stop && Clock::now() < until) {
            for (int fd : tricklers) send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(100ms);
        }
    });

    httplib::Client client("127.0.0.1", mServer->port());
    client.set_read_timeout(kGiveUp);
    client.set_connection_timeout(kGiveUp);
    client.set_default_headers({{"X-PanelSquire-Token", mServer->token()}});
    for (int i = 0; i < 3; ++i) {
        auto answer = client.Get("/api/state");
        ASSERT_TRUE(answer) << "request " << i << " was not answered: " << answer.error();
        EXPECT_EQ(answer->status, 200);
    }

    // Every slow connection is closed by the server, well before the tricklers give up.
    const auto until = Clock::now() + kGiveUp;
    size_t open = mSockets.size();
    while (open > 0 && Clock::now() < until) {
        open = 0;
        for (int fd : mSockets) open += closedByServer(fd) ? 0 : 1;
        if (open > 0) std::this_thread::sleep_for(100ms);
    }
    stop = true;
    trickle.join();
    EXPECT_EQ(open, 0u) << "slow or idle connections the server kept";
}

// Another user's many slow connections, more than the pool has threads, hold only a few of
// them: on loopback the server tells clients apart by their uid.
TEST_F(SlowClientsTest, AnotherUsersSlowConnectionsLeaveThePoolToTheViewersUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be another user";
    constexpr int kForeignTricklers = 200;  // cut off at 1 s, 32 threads clear 32 a second
    const std::string head = "GET /api/state HTTP/1.1\r\nHost: " + host() + "\r\n";
    const int port = mServer->port();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // Only system calls from here on: the parent has threads.
        close(ready[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fds[kForeignTricklers];
        for (int& fd : fds) {
            fd = connectTo(port);
            if (fd < 0) _exit(3);
            send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        }
        if (write(ready[1], "r", 1) != 1) _exit(4);
        // A header byte each 100 ms on every connection, and a new one for each cut off.
        for (int round = 0; round < 150; ++round) {
            for (int& fd : fds) {
                if (send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                    close(fd);
                    fd = connectTo(port);
                    if (fd >= 0) send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                }
            }
            usleep(100 * 1000);
        }
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(2s);
    client.set_connection_timeout(2s);
    client.set_default_headers({{"X-PanelSquire-Token", mServer->token()}});
    std::vector<bool> answered;
    for (int i = 0; started && i < 5; ++i) {
        auto answer = client.Get("/api/state");
        answered.push_back(answer && answer->status == 200);
        std::this_thread::sleep_for(300ms);
    }
    kill(other, SIGKILL);
    int status = 0;
    waitpid(other, &status, 0);
    ASSERT_TRUE(started) << "the other user's connections were not opened";
    for (size_t i = 0; i < answered.size(); ++i) {
        EXPECT_TRUE(answered[i]) << "request " << i << " of the viewer's user was not answered";
    }
}

}  // namespace
