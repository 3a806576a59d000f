/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Calls across the host transport: arguments and results of every kind, the caller's
 * identity, death links, shared memory, a service that has gone, and several clients at once.
 */

#include <hidl/HostServiceRegistry.h>
#include <hidl/HostTransport.h>
#include <hidl/ServiceManagement.h>
#include <hidlmemory/mapping.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/transport/TransportFixture.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::hidl_memory;
using ::android::hidl::memory::V1_0::IMemory;

// Mappings of large bodies in this process, client's and service's alike.
size_t bodyMappings() {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:transport-body") != std::string::npos) ++count;
    }
    return count;
}

TEST_F(TransportTest, ValuesAndStringsArriveAndReturnUnchanged) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    EXPECT_TRUE(service->isRemote());

    EXPECT_EQ(3007, int32_t(service->sendEvent(3, 7)));
    EXPECT_EQ(-41000 + 2, int32_t(service->sendEvent(-41, 2)));
    EXPECT_EQ(-1, int32_t(service->setRecordOutput(-1)));
    EXPECT_EQ(0xFFFFFFF0u, uint32_t(service->getRecordPacketSize()));
    EXPECT_EQ(-812, int32_t(service->restoreSession(812)));
    EXPECT_EQ(7, int32_t(service->setAuth("token=7")));
    // A string that holds a zero byte keeps its full length across.
    EXPECT_EQ(5, int32_t(service->setRecordFile(hidl_string("ab\0cd", 5))));
    EXPECT_EQ(0, int32_t(service->setRecordFile("")));
    EXPECT_TRUE(service->ping().isOk());
}

TEST_F(TransportTest, CallbackResultsReachTheCallerOnce) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);

    int calls = 0;
    std::string echoed;
    auto answer = service->sendCommand("{\"debugCommand\":{}}",
                                       [&](int32_t result, const hidl_string& response) {
                                           ++calls;
                                           EXPECT_EQ(19, result);
                                           echoed = response;
                                       });
    EXPECT_TRUE(answer.isOk());
    EXPECT_EQ(1, calls);
    EXPECT_EQ("{\"debugCommand\":{}}", echoed);

    int32_t sessionId = 0;
    service->saveSession([&](int32_t result, int32_t id) {
        EXPECT_EQ(0, result);
        sessionId = id;
    });
    // In this process the caller is this process.
    EXPECT_EQ(getpid(), sessionId);

    // A method that never calls its callback: the caller's callback is not called either.
    calls = 0;
    EXPECT_TRUE(service->getConfigDataEx("x", [&](int32_t, const hidl_vec<uint8_t>&) { ++calls; })
                        .isOk());
    EXPECT_EQ(0, calls);
}

TEST_F(TransportTest, MebibyteBlocksTravelBothWays) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);

    hidl_vec<uint8_t> block(1024 * 1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i ^ (i >> 8));
    EXPECT_EQ(TestService::checksum(block.data(), block.size()),
              int32_t(service->setConfigData(block)));
    // Once answered, the block is not kept mapped: the service gives it back after its reply.
    EXPECT_TRUE(waitUntil([] { return bodyMappings() == 0; })) << bodyMappings() << " left";

    mService->setConfigDataSize(1024 * 1024 + 3);
    size_t received = 0;
    bool intact = true;
    service->getConfigData([&](int32_t count, const hidl_vec<uint8_t>& data) {
        // The block stays whole while the callback makes calls of its own, large ones too.
        mService->setConfigDataSize(2 * 1024 * 1024);
        service->getConfigData([](int32_t, const hidl_vec<uint8_t>&) {});
        EXPECT_EQ(1002, int32_t(service->sendEvent(1, 2)));
        received = data.size();
        EXPECT_EQ(1024 * 1024 + 3, count);
        for (size_t i = 0; i < data.size(); ++i) intact &= data[i] == static_cast<uint8_t>(i * 7);
    });
    EXPECT_EQ(1024u * 1024u + 3u, received);
    EXPECT_TRUE(intact);
    // The connection is still in step after large bodies.
    EXPECT_EQ(1002, int32_t(service->sendEvent(1, 2)));
    EXPECT_EQ(0u, bodyMappings()) << "the replies' blocks are unmapped with their callbacks";
}

TEST_F(TransportTest, CallingPidIsTheClientProcesssOwn) {
    ChildProcess peer;
    ASSERT_TRUE(peer.start(peerArgs("open")));
    ASSERT_EQ(0, peer.waitForExit());

    std::vector<pid_t> callers = mService->openCallers();
    ASSERT_EQ(1u, callers.size());
    EXPECT_EQ(peer.pid(), callers[0]);
    EXPECT_EQ(getuid(), mService->openCallerUids()[0]);

    // A caller in this process is this process.
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    service->open();
    EXPECT_EQ(getpid(), mService->openCallers().back());
}

TEST_F(TransportTest, KilledClientNotifiesEachLinkOnceWithItsCookie) {
    ChildProcess peer;
    ASSERT_TRUE(peer.start(peerArgs("register-and-wait", "2")));
    std::string line;
    ASSERT_TRUE(peer.readLine(&line));
    ASSERT_EQ("ready", line);
    EXPECT_TRUE(mService->recipient()->cookies().empty());

    peer.kill(SIGKILL);
    peer.waitForExit();
    ASSERT_TRUE(waitUntil([&] { return mService->recipient()->cookies().size() >= 2; }));
    std::vector<uint64_t> cookies = mService->recipient()->cookies();
    EXPECT_EQ((std::vector<uint64_t>{uint64_t(peer.pid()), uint64_t(peer.pid())}), cookies);
    // The connection's thread is gone once it has told everyone.
    EXPECT_TRUE(waitUntil([&] { return mServer->connectionCount() == 0; }));
    EXPECT_EQ(2u, mService->recipient()->cookies().size());
}

TEST_F(TransportTest, ProxyFetchedAgainKeepsTheProcesssConnectionAndItsLinks) {
    ChildProcess peer;
    ASSERT_TRUE(peer.start(peerArgs("refetch-and-wait")));
    std::string line;
    ASSERT_TRUE(peer.readLine(&line));
    ASSERT_EQ("ready", line);
    // A second connection would be counted until the first had told its links.
    ASSERT_TRUE(waitUntil([&] { return mServer->connectionCount() == 1; }));
    EXPECT_TRUE(mService->recipient()->cookies().empty()) << "the living client was taken for dead";

    peer.kill(SIGKILL);
    peer.waitForExit();
    ASSERT_TRUE(waitUntil([&] { return !mService->recipient()->cookies().empty(); }));
    EXPECT_EQ(std::vector<uint64_t>{uint64_t(peer.pid())}, mService->recipient()->cookies());
}

// A recipient with a death of its own to report.
class VanishingRecipient : public hidl_death_recipient {
  public:
    explicit VanishingRecipient(std::atomic<bool>* destroyed) : mDestroyed(destroyed) {}
    ~VanishingRecipient() override { mDestroyed->store(true); }
    void serviceDied(uint64_t, const wp<::android::hidl::base::V1_0::IBase>&) override {
        ADD_FAILURE() << "a destroyed recipient was told";
    }

  private:
    std::atomic<bool>* mDestroyed;
};

TEST_F(TransportTest, LinkHoldsItsRecipientWeakly) {
    // The service side of a callback that came in over a connection.
    class LinkingService : public TestService {
      public:
        Return<int32_t> registerCallback(const sp<IPanelSquireCallback>& callback) override {
            sp<hidl_death_recipient> recipient = new VanishingRecipient(&destroyed);
            linked = callback->linkToDeath(recipient, 1);
            return 0;
        }
        std::atomic<bool> destroyed{false};
        bool linked = false;
    };
    mServer->stop();
    sp<LinkingService> linking = new LinkingService();
    mService = linking;
    startServer();

    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    class Token : public IPanelSquireCallback {};
    EXPECT_EQ(0, int32_t(service->registerCallback(new Token())));
    EXPECT_TRUE(linking->linked);
    // Nothing but the link referred to the recipient: it is gone already.
    EXPECT_TRUE(linking->destroyed.load());

    service.clear();  // closes the connection: the link fires, finding no recipient
    EXPECT_TRUE(waitUntil([&] { return mServer->connectionCount() == 0; }));
}

TEST_F(TransportTest, EmptyCallbackArrivesEmpty) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    class Token : public IPanelSquireCallback {};
    EXPECT_EQ(0, int32_t(service->registerCallback(new Token())));
    EXPECT_EQ(2, int32_t(service->registerCallback(nullptr)));
    EXPECT_EQ(1, mService->registeredCallbacks());
}

TEST_F(TransportTest, SharedMemoryWrittenByTheServiceIsReadByTheClient) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    hidl_memory memory = android::hardware::host::allocateSharedMemory(4096);
    ASSERT_TRUE(memory.valid());
    EXPECT_EQ(0, int32_t(service->setSharedMemory(memory)));

    sp<IMemory> mapped = android::hardware::mapMemory(memory);
    ASSERT_NE(nullptr, mapped);
    void* address = mapped->getPointer();
    EXPECT_STREQ(TestService::kMemoryText, static_cast<const char*>(address));
}

TEST_F(TransportTest, CallsToAServiceThatHasGoneFailAsDeadObject) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(0, int32_t(service->open()));
    mServer->stop();

    Return<int32_t> opened = service->open();
    EXPECT_FALSE(opened.isOk());
    EXPECT_TRUE(opened.isDeadObject());
    int calls = 0;
    Return<void> config = service->getConfig([&](int32_t, const hidl_string&) { ++calls; });
    EXPECT_TRUE(config.isDeadObject());
    EXPECT_EQ(0, calls);
    // Nobody answers on the name any more.
    EXPECT_EQ(nullptr, connectProxy());
}

TEST_F(TransportTest, ClientIsToldOnceWhenTheServiceGoes) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    sp<CountingRecipient> recipient = new CountingRecipient();
    ASSERT_TRUE(service->linkToDeath(recipient, 77));
    ASSERT_TRUE(service->linkToDeath(recipient, 78));
    EXPECT_TRUE(service->unlinkToDeath(recipient));
    ASSERT_TRUE(service->linkToDeath(recipient, 79));
    // Calls go on as before while the watcher waits.
    EXPECT_EQ(1002, int32_t(service->sendEvent(1, 2)));
    EXPECT_TRUE(recipient->cookies().empty());

    mServer->stop();
    EXPECT_TRUE(waitUntil([&] { return !recipient->cookies().empty(); }));
    EXPECT_EQ(std::vector<uint64_t>{79}, recipient->cookies());
    EXPECT_FALSE(service->linkToDeath(recipient, 80));
    // Gone with the proxy: the watcher, joined before the recipient is released here.
    service.clear();
}

TEST_F(TransportTest, CallsOfSeveralClientsRunAtOnce) {
    sp<IPanelSquire> first = connectProxy();
    sp<IPanelSquire> second = connectProxy();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);

    // The first call waits in the service until the second client's call releases it.
    int32_t released = -1;
    std::thread blocked([&] { released = first->reloadConfig("block"); });
    EXPECT_EQ(1, int32_t(second->reloadConfig("release")));
    blocked.join();
    EXPECT_EQ(1, released);
}

TEST_F(TransportTest, CallsOfOneClientFromManyThreadsStayPaired) {
    sp<IPanelSquire> service = connectProxy();
    ASSERT_NE(nullptr, service);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (int32_t(service->sendEvent(t, i)) != t * 1000 + i) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, mismatches.load());
}

TEST_F(TransportTest, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    // Let the other user reach the socket, so that only the service's own check stands.
    ASSERT_EQ(0, chmod(mDir.path().c_str(), 0755));
    ASSERT_EQ(0, chmod(mSocketDir.c_str(), 0755));
    ASSERT_EQ(0, chmod((mSocketDir + "/" + socketName()).c_str(), 0666));

    ChildProcess peer;
    ASSERT_TRUE(peer.start(peerArgs("as-nobody")));
    EXPECT_EQ(0, peer.waitForExit());
    EXPECT_TRUE(mService->openCallers().empty());
}

TEST(HostTransportTest, RegisteredServiceIsServedOnTheSocketUntilStopped) {
    TempDir dir;
    std::string socketDir = dir.file("sockets");
    android::hardware::host::serveOnSocketDir(socketDir);
    sp<TestService> service = new TestService();
    ASSERT_EQ(android::OK, service->registerAsService("registered"));

    ChildProcess peer;
    ASSERT_TRUE(peer.start({TRANSPORT_PEER_PATH, socketDir, "registered", "open"}));
    EXPECT_EQ(0, peer.waitForExit());
    EXPECT_EQ(std::vector<pid_t>{peer.pid()}, service->openCallers());

    struct stat status;
    ASSERT_EQ(0, stat(socketDir.c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 0777);
    std::string socketPath =
            socketDir + "/" +
            android::hardware::transport::socketName(IPanelSquire::descriptor, "registered");
    EXPECT_EQ(0, access(socketPath.c_str(), F_OK));

    android::hardware::host::stopServing();
    EXPECT_NE(0, access(socketPath.c_str(), F_OK));
    android::hardware::host::clearServiceRegistry();
    android::hardware::host::serveOnSocketDir("");
}

TEST(HostTransportTest, WithoutSocketSettingsLookupStaysInTheProcess) {
    sp<TestService> service = new TestService();
    ASSERT_EQ(android::OK, service->registerAsService("local-only"));
    sp<IPanelSquire> found = IPanelSquire::getService("local-only");
    EXPECT_EQ(service.get(), found.get());
    EXPECT_EQ(nullptr, IPanelSquire::getService("not-registered"));
    android::hardware::host::clearServiceRegistry();
}

}  // namespace
}  // namespace panelsquire_test
