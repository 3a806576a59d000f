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
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interface/PanelSquireProxy.h"
#include "tests/e2e/ServiceProcess.h"
#include "tests/support/Sanitized.h"
#include "transport/ClientChannel.h"
#include "transport/Message.h"
#include "transport/SocketDir.h"

namespace panelsquire_test {
namespace {

using android::sp;
using android::base::unique_fd;
using android::hardware::hidl_string;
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
    // Once, not once per line or per stage of the stop: well before two limits have passed.
    EXPECT_EQ(0, service.process().waitForExit(std::chrono::seconds(8)));
    RecordProperty("stop_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       Clock::now() - asked)
                                                       .count()));
}

// Threads of process pid now, -1 when unreadable.
int threadCount(pid_t pid) {
    FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (status == nullptr) return -1;
    int threads = -1;
    char line[256];
    while (fgets(line, sizeof(line), status) != nullptr) {
        if (sscanf(line, "Threads: %d", &threads) == 1) break;
    }
    fclose(status);
    return threads;
}

// The small-call times e2e_client measured, in microseconds.
struct CallTimes {
    long long p50 = -1;
    long long p99 = -1;
    long long max = -1;
};

// Calls 5 ms apart, so that they meet the flood at every stage of its calls.
CallTimes timeBystander(const ServiceProcess& service, int calls) {
    CallTimes times;
    ChildProcess bystander;
    if (!bystander.start(service.client({"time-calls", std::to_string(calls), "5"}))) {
        return times;
    }
    std::string line;
    if (bystander.readLine(&line, std::chrono::seconds(60))) {
        sscanf(line.c_str(), "p50 %lld p99 %lld max %lld", &times.p50, &times.p99, &times.max);
    }
    if (bystander.waitForExit() != 0) times = CallTimes();
    return times;
}

TEST(FloodEndToEndTest, MegabyteCommandsFromManyConnectionsLeaveABystanderServed) {
    ServiceProcess service;
    ASSERT_TRUE(service.start({"--log-level", "4"}));
    const CallTimes idle = timeBystander(service, 200);
    ASSERT_GE(idle.p50, 0);

    // One process, more connections than its share of the pool, each sending a megabyte
    // command (the largest text a call takes) after another until the bystander is done (or a
    // bound passes).
    constexpr int kConnections = 16;
    const std::string command =
            "{\"debugCommand\":{\"action\":\"info\",\"pad\":\"" + std::string((1 << 20) - 256, 'x') +
            "\"}}";
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < kConnections; ++i) {
        sp<IPanelSquire> client = connectTo(service, std::chrono::seconds(30));
        ASSERT_NE(nullptr, client);
        flood.emplace_back([&, client] {
            const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
            while (!stop && Clock::now() < until) {
                Return<void> answered =
                        client->sendCommand(command, [](int32_t, const hidl_string&) {});
                if (!answered.isOk()) {
                    if (failed++ == 0) fprintf(stderr, "%s\n", answered.description().c_str());
                    return;
                }
                ++sent;
            }
        });
    }
    // The flood is under way before the bystander starts timing.
    EXPECT_TRUE(waitUntil([&] { return sent >= kConnections; }));
    const CallTimes flooded = timeBystander(service, 200);
    stop = true;
    for (std::thread& thread : flood) thread.join();

    EXPECT_EQ(0, failed.load());
    ASSERT_GE(flooded.p50, 0);
    RecordProperty("idle_p50_us", static_cast<int>(idle.p50));
    RecordProperty("flood_p50_us", static_cast<int>(flooded.p50));
    RecordProperty("flood_p99_us", static_cast<int>(flooded.p99));
    RecordProperty("commands", sent.load());
    // Generous for a loaded machine; a quiet one keeps the p50 within ten times the idle one.
    // A command's work done under the service lock would put the p50 near a command's time.
    EXPECT_LT(flooded.p50, 50 * 1000) << "idle p50 " << idle.p50 << " us";
    EXPECT_LT(flooded.p99, 1000 * 1000) << "idle p50 " << idle.p50 << " us, flooded p50 "
                                        << flooded.p50 << " us";
}

#ifdef PANELSQUIRE_SANITIZED
// Sanitised processes are many times larger and slower: a third as many still die at once.
constexpr int kRecorders = 100;
#else
constexpr int kRecorders = 300;
#endif

// Lines of text in the service's log.
size_t countInLog(const ServiceProcess& service, const std::string& text) {
    const std::string log = service.log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++count;
    }
    return count;
}

TEST(FloodEndToEndTest, HundredsOfRecordersKilledAtOnceLeaveABystanderServed) {
    ServiceProcess service;
    // Level 1 tells each record's removal.
    ASSERT_TRUE(service.start({"--log-level", "1"}));
    {
        FILE* config = fopen((service.configDir() + "/large.json").c_str(), "we");
        ASSERT_NE(nullptr, config);
        fputs("{\"rows\":64,\"columns\":64,\"reportRateHz\":480}", config);
        fclose(config);
    }
    sp<IPanelSquire> bystander = connectTo(service, std::chrono::seconds(30));
    ASSERT_NE(nullptr, bystander);
    ASSERT_EQ(0, int32_t(bystander->reloadConfig("large.json")));

    // The threads that come with the first record (the exit watch) are there already.
    ASSERT_EQ(0, int32_t(bystander->open()));
    const int threadsBefore = threadCount(service.pid());
    ASSERT_GT(threadsBefore, 0);
    std::vector<std::unique_ptr<ChildProcess>> recorders;
    for (int i = 0; i < kRecorders; ++i) {
        recorders.push_back(std::make_unique<ChildProcess>());
        ASSERT_TRUE(recorders.back()->start(service.client(
                {"record-and-wait", "recorder-" + std::to_string(i) + ".rec"})));
    }
    std::string line;
    for (auto& recorder : recorders) {
        ASSERT_TRUE(recorder->readLine(&line, std::chrono::seconds(30)));
        ASSERT_EQ(0u, line.find("recording ")) << line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The recordings' writers share a few threads: a thread each would be hundreds.
    const int threadsRecording = threadCount(service.pid());
    RecordProperty("threads_before", threadsBefore);
    RecordProperty("threads_recording", threadsRecording);
    EXPECT_LE(threadsRecording, threadsBefore + 16);

    for (auto& recorder : recorders) recorder->kill(SIGKILL);
    // Every clean-up drains its recording to its file; the bystander's calls go on meanwhile.
    long long slowestUs = 0;
    int calls = 0;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
    bool finished = false;
    while (!finished && Clock::now() < until) {
        const Clock::time_point start = Clock::now();
        Return<uint32_t> size = bystander->getRecordPacketSize();
        const long long took = std::chrono::duration_cast<std::chrono::microseconds>(
                                       Clock::now() - start)
                                       .count();
        ASSERT_TRUE(size.isOk()) << size.description();
        slowestUs = std::max(slowestUs, took);
        ++calls;
        // Cleaned up once every record is removed, its recording drained and stopped first.
        if (calls % 20 == 0) {
            finished = countInLog(service, "was closed!") >= static_cast<size_t>(kRecorders);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RecordProperty("slowest_bystander_call_us", static_cast<int>(slowestUs));
    RecordProperty("bystander_calls", calls);
    EXPECT_TRUE(finished) << countInLog(service, "was closed!") << " of " << kRecorders
                          << " records removed";
    EXPECT_LT(slowestUs, 1000 * 1000);
}

}  // namespace
}  // namespace panelsquire_test
