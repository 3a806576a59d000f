/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Methods that read the client table or call the framework hold the service's lock for it:
 * each of their framework calls is seen with the lock taken, and they run against other
 * threads that keep changing the table (for ThreadSanitizer as much as for the checks).
 */

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClientRecordTestSupport.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using codes::RESULT_SUCCESS;

constexpr int32_t kCaller = 500;
constexpr int kOutputDumpFile = glintPad::DataLogger::OUTPUT_DUMP_FILE;

class CallsUnderTheLockTest : public ClientRecordTest {
  protected:
    struct Method {
        const char* name;
        std::function<void()> call;
    };

    std::vector<Method> methods() {
        const std::string debugRequest = "{\"debugCommand\":{\"action\":\"info\"}}";
        return {
                {"prepareRecord",
                 [this] { as(kCaller, [&] { return service->prepareRecord(); }); }},
                {"sendCommand",
                 [this, debugRequest] {
                     as(kCaller, [&] {
                         return service->sendCommand(debugRequest,
                                                     [](int32_t, const hidl_string&) {});
                     });
                 }},
                {"getConfigData",
                 [this] {
                     as(kCaller, [&] {
                         return service->getConfigData([](int32_t, const hidl_vec<uint8_t>&) {});
                     });
                 }},
                {"getRecordPacketSize",
                 [this] { as(kCaller, [&] { return service->getRecordPacketSize(); }); }},
        };
    }

    void SetUp() override {
        ClientRecordTest::SetUp();
        ASSERT_EQ(openAs(kCaller), RESULT_SUCCESS);
        ASSERT_EQ(as(kCaller, [&] { return int32_t(service->setRecordOutput(kOutputDumpFile)); }),
                  RESULT_SUCCESS);
    }

    bool lockTaken() { return PanelSquireTestPeer::lockTaken(*service); }
};

TEST_F(CallsUnderTheLockTest, EveryFrameworkCallIsMadeWithTheLockTaken) {
    for (const Method& method : methods()) {
        SCOPED_TRACE(method.name);
        std::vector<std::string> unlocked;
        size_t calls = 0;
        fake().update([&](glintPad::fake::Script& s) {
            s.onCall = [&](const std::string& name) {
                ++calls;
                if (!lockTaken()) unlocked.push_back(name);
            };
        });
        method.call();
        fake().update([](glintPad::fake::Script& s) { s.onCall = nullptr; });
        EXPECT_GT(calls, 0u) << "the method reached no framework call";
        EXPECT_TRUE(unlocked.empty()) << unlocked.front() << " ran without the lock";
    }
}

TEST_F(CallsUnderTheLockTest, MethodsRunAgainstThreadsThatChangeTheClientTable) {
    constexpr int kWriters = 3;
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w, &done] {
            // Opens and removes clients on either side of the caller, so the table's array
            // grows, shrinks and moves under any unlocked reader.
            for (int round = 0; !done && round < 20000; ++round) {
                const int32_t pid = (round % 2 == 0 ? 100 : 900) + w * 10 + round % 7;
                as(pid, [&] { return service->open(); });
                service->cleanUpResourceHandler(pid);
            }
        });
    }
    std::vector<Method> calls = methods();
    for (int round = 0; round < kRounds; ++round) {
        calls[round % calls.size()].call();
        ASSERT_NE(handler(kCaller), nullptr);
    }
    done = true;
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(pids(), std::vector<int32_t>{kCaller});
    EXPECT_EQ(handler(kCaller)->mRecordOutput, kOutputDumpFile);
}

}  // namespace
}  // namespace panelsquire_test
