/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What keeps clients from starving each other: idle connections are closed, the idle longest
 * gives way to a newcomer, a user has a share below the total, a client that pipelines is
 * dropped, a call gives up on a service that does not answer, and a thousand clients are
 * served by a few threads.
 */

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "interface/PanelSquireTransactions.h"
#include "tests/transport/TransportFixture.h"
#include "transport/Message.h"

namespace panelsquire_test {
namespace {

using android::base::unique_fd;
using android::hardware::transport::ParcelWriter;
using android::hardware::transport::sendMessage;
namespace calls = ::vendor::orv::hardware::glintpad::panelsquire::V1_0;

// The next record of the connection: its size, 0 at the end, -1 when nothing came in a
// generous wait. A service that closed with a message unread reports a reset once, before
// what it had sent.
ssize_t nextRecord(int socket) {
    pollfd waiting{socket, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(kGenerousWait.count())) != 1) return -1;
    char record[256];
    ssize_t got = recv(socket, record, sizeof(record), MSG_DONTWAIT);
    if (got < 0 && errno == ECONNRESET) got = recv(socket, record, sizeof(record), MSG_DONTWAIT);
    return got < 0 ? -1 : got;
}

// True when the service closed the connection, whatever it had sent before.
bool closedByService(int socket) {
    for (;;) {
        ssize_t got = nextRecord(socket);
        if (got <= 0) return got == 0;
    }
}

// True while nothing has arrived on the connection, not even its end.
bool stillOpen(int socket) {
    pollfd waiting{socket, POLLIN | POLLRDHUP, 0};
    return poll(&waiting, 1, 0) == 0;
}

class ConnectionLimitsTest : public TransportTest {
  protected:
    void restart(size_t maxConnections, size_t perUid,
                 std::chrono::milliseconds idle = std::chrono::seconds(30)) {
        mServer->stop();
        Server::Options limited = options();
        limited.maxConnections = maxConnections;
        limited.maxConnectionsPerUid = perUid;
        limited.idleTimeout = idle;
        startServer(limited);
    }

    // A client whose calls give up after a generous wait rather than hang the test.
    sp<IPanelSquire> boundedProxy() {
        sp<ClientChannel> channel = connectChannel();
        if (channel == nullptr) return nullptr;
        channel->setCallTimeout(kGenerousWait);
        return new PanelSquireProxy(channel);
    }
};

TEST_F(ConnectionLimitsTest, IdleLongestGivesWayWhenEverySlotIsTaken) {
    restart(4, 4);
    std::vector<unique_fd> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(rawConnection());
    ASSERT_TRUE(waitUntil([&] { return mServer->connectionCount() == 4; }));

    auto start = std::chrono::steady_clock::now();
    sp<IPanelSquire> newcomer = boundedProxy();
    ASSERT_NE(nullptr, newcomer);
    EXPECT_EQ(1002, int32_t(newcomer->sendEvent(1, 2)));
    RecordProperty("served_after_us",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()));
    EXPECT_TRUE(closedByService(idle[0].get()));
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(stillOpen(idle[i].get())) << i;
}

TEST_F(ConnectionLimitsTest, OneUserMakesRoomAmongItsOwnConnections) {
    restart(8, 2);
    unique_fd first = rawConnection();
    unique_fd second = rawConnection();
    ASSERT_TRUE(waitUntil([&] { return mServer->connectionCount() == 2; }));

    sp<IPanelSquire> third = boundedProxy();
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(1002, int32_t(third->sendEvent(1, 2)));
    EXPECT_TRUE(closedByService(first.get()));
    EXPECT_TRUE(stillOpen(second.get()));
}

TEST_F(ConnectionLimitsTest, NewcomerIsRefusedClearlyWhenEveryConnectionIsInACall) {
    restart(2, 2);
    std::vector<sp<IPanelSquire>> busy = {boundedProxy(), boundedProxy()};
    std::vector<int32_t> released(2, -1);
    std::vector<std::thread> calls;
    for (size_t i = 0; i < busy.size(); ++i) {
        ASSERT_NE(nullptr, busy[i]);
        calls.emplace_back([&, i] { released[i] = busy[i]->reloadConfig("block"); });
    }
    ASSERT_TRUE(waitUntil([&] { return mService->blockedCalls() == 2; }));

    sp<IPanelSquire> refused = boundedProxy();
    ASSERT_NE(nullptr, refused);
    Return<int32_t> answer = refused->sendEvent(1, 2);
    EXPECT_TRUE(answer.isDeadObject());
    EXPECT_NE(std::string::npos, answer.description().find("refused")) << answer.description();

    mService->reloadConfig("release");
    for (std::thread& call : calls) call.join();
    EXPECT_EQ((std::vector<int32_t>{1, 1}), released);
}

TEST_F(ConnectionLimitsTest, SilentConnectionIsClosedButNeverDuringACall) {
    restart(16, 12, std::chrono::milliseconds(100));
    sp<IPanelSquire> calling = boundedProxy();
    ASSERT_NE(nullptr, calling);
    int32_t released = -1;
    std::thread call([&] { released = calling->reloadConfig("block"); });
    ASSERT_TRUE(waitUntil([&] { return mService->blockedCalls() == 1; }));

    // Once a connection made after the call began has timed out, the call has outlasted the
    // idle timeout too.
    unique_fd silent = rawConnection();
    EXPECT_TRUE(closedByService(silent.get()));
    mService->reloadConfig("release");
    call.join();
    EXPECT_EQ(1, released);
}

TEST_F(ConnectionLimitsTest, SilentConnectionWithADeathLinkIsKeptButStillGivesWay) {
    restart(3, 3, std::chrono::milliseconds(100));
    // A client with a record, as a recording client is between its start and its stop.
    sp<IPanelSquire> recording = boundedProxy();
    ASSERT_NE(nullptr, recording);
    class Token : public IPanelSquireCallback {};
    ASSERT_EQ(0, int32_t(recording->registerCallback(new Token())));

    unique_fd silent = rawConnection();
    EXPECT_TRUE(closedByService(silent.get()));
    // Silent for longer than the idle timeout too, yet its death was not reported.
    EXPECT_TRUE(mService->recipient()->cookies().empty());
    EXPECT_EQ(1002, int32_t(recording->sendEvent(1, 2)));

    // Among connections that give way, one without links goes first.
    restart(2, 2);
    recording = boundedProxy();
    ASSERT_EQ(0, int32_t(recording->registerCallback(new Token())));
    unique_fd idle = rawConnection();
    ASSERT_TRUE(waitUntil([&] { return mServer->connectionCount() == 2; }));
    sp<IPanelSquire> newcomer = boundedProxy();
    EXPECT_EQ(3004, int32_t(newcomer->sendEvent(3, 4)));
    EXPECT_TRUE(closedByService(idle.get()));
    EXPECT_EQ(1002, int32_t(recording->sendEvent(1, 2)));
}

TEST_F(ConnectionLimitsTest, ConnectionWhoseRecordingRunsIsNeverClosedToMakeRoom) {
    restart(1, 1);
    sp<IPanelSquire> recorder = boundedProxy();
    ASSERT_NE(nullptr, recorder);
    class Token : public IPanelSquireCallback {};
    ASSERT_EQ(0, int32_t(recorder->registerCallback(new Token())));
    ASSERT_EQ(0, int32_t(recorder->startRecord()));

    Return<int32_t> refused = boundedProxy()->sendEvent(1, 2);
    EXPECT_TRUE(refused.isDeadObject());
    EXPECT_NE(std::string::npos, refused.description().find("too many connections"))
            << refused.description();
    EXPECT_TRUE(mService->recipient()->cookies().empty());

    // Once its recording is stopped it gives way, and its client is told why it lost it. (Its
    // reply may reach it before the pool thread has put the connection back among those that
    // may give way: a newcomer in between is refused and tries again.)
    EXPECT_EQ(1002, int32_t(recorder->sendEvent(1, 2)));
    ASSERT_EQ(0, int32_t(recorder->stopRecord()));
    sp<IPanelSquire> newcomer;
    EXPECT_TRUE(waitUntil([&] {
        newcomer = boundedProxy();
        return newcomer != nullptr && newcomer->sendEvent(3, 4).withDefault(0) == 3004;
    }));
    Return<int32_t> closed = recorder->sendEvent(1, 2);
    EXPECT_TRUE(closed.isDeadObject());
    EXPECT_NE(std::string::npos, closed.description().find("service closed the connection"))
            << closed.description();
}

TEST_F(ConnectionLimitsTest, CallWaitingForAPoolThreadIsNotIdle) {
    mServer->stop();
    Server::Options oneThread = Server::defaultOptions(1, kNoGroup);
    oneThread.idleTimeout = std::chrono::milliseconds(100);
    startServer(oneThread);
    sp<IPanelSquire> blocking = boundedProxy();
    sp<IPanelSquire> waiting = boundedProxy();
    ASSERT_NE(nullptr, blocking);
    ASSERT_NE(nullptr, waiting);
    int32_t released = -1;
    std::thread call([&] { released = blocking->reloadConfig("block"); });
    ASSERT_TRUE(waitUntil([&] { return mService->blockedCalls() == 1; }));

    // Its call waits for the only thread for several idle timeouts.
    std::string failure;
    int32_t answer = -1;
    std::thread waitingCall([&] {
        Return<int32_t> result = waiting->sendEvent(1, 2);
        if (result.isOk()) answer = result;
        if (!result.isOk()) failure = result.description();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    mService->reloadConfig("release");
    call.join();
    waitingCall.join();
    EXPECT_EQ(1, released);
    EXPECT_EQ("", failure);
    EXPECT_EQ(1002, answer);
}

TEST_F(ConnectionLimitsTest, OneProcessHoldsNoMoreThanItsShareOfThePool) {
    mServer->stop();
    Server::Options shared = Server::defaultOptions(3, kNoGroup);
    shared.maxThreadsPerPid = 2;
    shared.maxThreadsPerUid = 3;  // the bystander is of this user too
    startServer(shared);
    // This process floods with more blocking calls than there are threads.
    std::vector<sp<IPanelSquire>> flood;
    for (int i = 0; i < 4; ++i) {
        flood.push_back(boundedProxy());
        ASSERT_NE(nullptr, flood.back());
    }
    std::vector<int32_t> released(flood.size(), -1);
    std::vector<std::thread> calls;
    for (size_t i = 0; i < flood.size(); ++i) {
        calls.emplace_back([&, i] { released[i] = flood[i]->reloadConfig("block"); });
    }
    EXPECT_TRUE(waitUntil([&] { return mService->blockedCalls() == 2; }));

    // Another process is served meanwhile, and the flood has not taken its thread.
    ChildProcess bystander;
    ASSERT_TRUE(bystander.start(peerArgs("open")));
    EXPECT_EQ(0, bystander.waitForExit(std::chrono::seconds(5)));
    EXPECT_EQ(2, mService->blockedCalls());

    mService->reloadConfig("release");
    for (std::thread& call : calls) call.join();
    // The calls beyond the share waited for it and were served in turn.
    EXPECT_EQ(std::vector<int32_t>(flood.size(), 1), released);
}

TEST_F(ConnectionLimitsTest, ClientThatSendsBeforeReadingItsReplyIsDropped) {
    unique_fd socket = rawConnection();
    ParcelWriter event;
    event.writeInt32(1);
    event.writeInt32(2);
    ASSERT_EQ(0, sendMessage(socket.get(), calls::kSendEvent, event));
    ASSERT_EQ(0, sendMessage(socket.get(), calls::kSendEvent, event));
    // A third, in case the service read the second before it had replied to the first: it
    // may have hung up already, on the second.
    const int third = sendMessage(socket.get(), calls::kSendEvent, event);
    ASSERT_TRUE(third == 0 || third == -EPIPE) << third;

    // Nothing is read until the service has hung up: it read the second call with the first
    // reply unread.
    pollfd hangUp{socket.get(), POLLRDHUP, 0};
    ASSERT_EQ(1, poll(&hangUp, 1, static_cast<int>(kGenerousWait.count())));
    int replies = 0;
    for (ssize_t got = nextRecord(socket.get()); got != 0; got = nextRecord(socket.get())) {
        ASSERT_GT(got, 0);
        ++replies;
    }
    EXPECT_EQ(1, replies);
    EXPECT_EQ(1002, int32_t(boundedProxy()->sendEvent(1, 2)));
}

TEST_F(ConnectionLimitsTest, ArgumentsOverTheirMaximumFailWithoutLosingTheConnection) {
    sp<IPanelSquire> service = boundedProxy();
    ASSERT_NE(nullptr, service);
    hidl_vec<uint8_t> block(calls::kMaxConfigDataBytes + 1);
    Return<int32_t> answer = service->setConfigData(block);
    EXPECT_FALSE(answer.isOk());
    EXPECT_FALSE(answer.isDeadObject());
    block.resize(calls::kMaxConfigDataBytes);
    EXPECT_EQ(TestService::checksum(block.data(), block.size()),
              int32_t(service->setConfigData(block)));
}

TEST_F(ConnectionLimitsTest, CallToAServiceThatNeverAnswersGivesUp) {
    int ends[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
    unique_fd silentService(ends[1]);
    sp<ClientChannel> channel = new ClientChannel(unique_fd(ends[0]));
    channel->setCallTimeout(std::chrono::milliseconds(50));
    sp<IPanelSquire> service = new PanelSquireProxy(channel);

    Return<int32_t> answer = service->open();
    EXPECT_TRUE(answer.isDeadObject());
    EXPECT_EQ("Status(EX_TRANSACTION_FAILED): service did not answer", answer.description());
    // A late reply could be taken for the next call's: the channel stays closed.
    EXPECT_EQ("Status(EX_TRANSACTION_FAILED): service did not answer",
              service->close().description());
}

// A call waits in one read whose receive timeout is the call's: a signal ends that read, and
// the call goes on waiting for what is left of its limit, or, with no limit, for its reply.
TEST_F(ConnectionLimitsTest, SignalsNeitherKeepACallWaitingPastItsTimeoutNorEndAWaitWithout) {
    struct sigaction ignore {};
    ignore.sa_handler = [](int) {};  // no SA_RESTART: every signal interrupts the wait
    struct sigaction previous {};
    ASSERT_EQ(0, sigaction(SIGUSR1, &ignore, &previous));
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;  // zero: none
        bool answers;                       // after 300 ms of signals
    } cases[] = {
            {"a limit of 100 ms, a service that never answers", std::chrono::milliseconds(100),
             false},
            {"no limit, a service that answers late", std::chrono::milliseconds(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends));
        unique_fd serviceEnd(ends[1]);
        sp<ClientChannel> channel = new ClientChannel(unique_fd(ends[0]));
        channel->setCallTimeout(c.timeout);
        sp<IPanelSquire> service = new PanelSquireProxy(channel);

        const pthread_t caller = pthread_self();
        std::atomic<bool> answered{false};
        std::atomic<bool> ranOut{false};
        std::thread signaller([&] {
            const auto start = std::chrono::steady_clock::now();
            bool replied = false;
            while (!answered) {
                const auto now = std::chrono::steady_clock::now();
                if (now > start + kGenerousWait) {
                    ranOut = true;
                    shutdown(serviceEnd.get(), SHUT_RDWR);  // ends the call, whatever it is
                    return;
                }
                if (c.answers && !replied && now > start + std::chrono::milliseconds(300)) {
                    ParcelWriter reply;  // open's reply: no exception, then its value
                    reply.writeInt32(0);
                    reply.writeInt32(7);
                    replied = sendMessage(serviceEnd.get(), 0, reply) == 0;
                }
                pthread_kill(caller, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        Return<int32_t> answer = service->open();
        answered = true;
        signaller.join();

        EXPECT_FALSE(ranOut) << "the call waited as long as the signals came";
        if (c.answers) {
            ASSERT_TRUE(answer.isOk()) << answer.description();
            EXPECT_EQ(7, int32_t(answer));
        } else {
            EXPECT_TRUE(answer.isDeadObject());
            EXPECT_EQ("Status(EX_TRANSACTION_FAILED): service did not answer",
                      answer.description());
        }
    }
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST_F(ConnectionLimitsTest, AThousandClientsAreServedAtOnce) {
    constexpr size_t kClients = 1000;
    // Both ends of every connection are in this process.
    rlimit limit{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
    const rlim_t needed = 2 * kClients + 512;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed) {
        GTEST_SKIP() << "needs " << needed << " descriptors";
    }
    rlimit raised = limit;
    raised.rlim_cur = std::max(limit.rlim_cur, needed);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &raised));
    mServer->stop();
    startServer(options());

    std::vector<sp<IPanelSquire>> clients;
    for (size_t i = 0; i < kClients; ++i) {
        clients.push_back(boundedProxy());
        ASSERT_NE(nullptr, clients.back()) << i;
    }
    int wrong = 0;
    for (size_t i = 0; i < kClients; ++i) {
        if (int32_t(clients[i]->sendEvent(static_cast<int32_t>(i), 1)) != int32_t(i) * 1000 + 1) {
            ++wrong;
        }
    }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(kClients, mServer->connectionCount());
    // Each one is still served once all are connected, from many threads at once.
    std::vector<std::thread> threads;
    std::vector<int> failed(8, 0);
    for (size_t t = 0; t < failed.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = t; i < kClients; i += failed.size()) {
                if (int32_t(clients[i]->sendEvent(2, static_cast<int32_t>(i % 1000))) !=
                    2000 + int32_t(i % 1000)) {
                    ++failed[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::vector<int>(failed.size(), 0), failed);

    clients.clear();
    EXPECT_TRUE(waitUntil([&] { return mServer->connectionCount() == 0; }));
    mServer->stop();
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Clients that die together are told of on a bounded part of the pool, however long each
// death takes: the rest serves calls meanwhile.
TEST_F(ConnectionLimitsTest, DeathsBeingToldLeaveThePoolToCalls) {
    mServer->stop();
    Server::Options shared = options();
    shared.threads = 4;
    shared.maxThreadsPerPid = 4;
    shared.maxThreadsPerUid = 4;
    shared.maxThreadsForDeaths = 1;
    startServer(shared);
    mService->recipient()->holdDeaths(true);

    class Token : public IPanelSquireCallback {};
    constexpr int kDying = 6;
    std::vector<sp<IPanelSquire>> dying;
    for (int i = 0; i < kDying; ++i) {
        dying.push_back(boundedProxy());
        ASSERT_NE(nullptr, dying.back());
        ASSERT_EQ(0, int32_t(dying.back()->registerCallback(new Token())));
    }
    dying.clear();
    ASSERT_TRUE(waitUntil([&] { return mService->recipient()->heldDeaths() == 1; }));

    sp<IPanelSquire> bystander = boundedProxy();
    ASSERT_NE(nullptr, bystander);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(1002, int32_t(bystander->sendEvent(1, 2))) << i;
    EXPECT_EQ(1, mService->recipient()->heldDeaths()) << "one thread tells deaths";

    // The rest are told, in turn, once the first lets go.
    mService->recipient()->holdDeaths(false);
    EXPECT_TRUE(waitUntil([&] { return mService->recipient()->cookies().size() == kDying; }));
}

}  // namespace
}  // namespace panelsquire_test
