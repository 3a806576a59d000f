/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Configuration access against the fake controller. None of these methods needs a client
 * record, so every call here comes from a process that never opened.
 */

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigBufferAllocator.h"
#include "tests/support/ConfigTestSupport.h"
#include "tests/support/ServiceTest.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::ConfigBufferAllocator;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_OUT_OF_RANGE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_SUCCESS;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::
        setConfigBufferAllocatorForTest;

// Checks the configuration methods by scripting the fake controller, calling the service, and
// comparing the callback's values with the calls and log lines the fake recorded. The fixture's
// helpers run a call as kStranger and copy what the callback delivers into a Delivered, because
// the vectors and strings are only borrowed during the callback. Loops over several cases reset
// the fake first and script it afterwards, so that calls and log lines can be counted per case.
// Two tests look at the service lock instead: one holds it during a call, the other probes it from
// inside the callbacks.
constexpr pid_t kStranger = 4242;

// What one result callback delivered.
struct Delivered {
    int calls = 0;
    // Holds the callback's first argument, which is a byte count for getConfigData and a result
    // code for the other two helpers.
    int32_t first = -1;
    std::vector<uint8_t> bytes;
    // Kept apart from bytes because getConfigDataEx may deliver a length that is not backed by
    // real memory. Only that helper fills it.
    size_t size = 0;
    std::string text;
};

// Replaces getConfigData's allocator for one test; the replacement records what it was asked.
class AllocatorScope {
  public:
    // Installs the replacement and keeps the one it displaced. The request list is static and
    // outlives a scope, so it is emptied here.
    explicit AllocatorScope(ConfigBufferAllocator allocator)
        : mPrevious(setConfigBufferAllocatorForTest(allocator)) {
        sRequested.clear();
    }
    // Puts the previous allocator back even when a fatal assertion leaves the test early.
    ~AllocatorScope() { setConfigBufferAllocatorForTest(mPrevious); }

    // A static function has no object to record into, which is why sRequested is static as well.
    // Returning null stands for memory having run out.
    static void* failing(size_t size) {
        sRequested.push_back(size);
        return nullptr;
    }

    static std::vector<size_t> sRequested;

  private:
    ConfigBufferAllocator mPrevious;
};

std::vector<size_t> AllocatorScope::sRequested;

class ConfigAccessTest : public ServiceTest {
  protected:
    // Copies every byte delivered, so the vector must be backed by real memory for its whole
    // length. The tests that report huge sizes expect an empty vector here.
    Delivered getConfigData() {
        Delivered out;
        as(kStranger, [&] {
            return service->getConfigData([&](int32_t count, const hidl_vec<uint8_t>& data) {
                ++out.calls;
                out.first = count;
                out.bytes.assign(data.data(), data.data() + data.size());
            });
        });
        return out;
    }

    // Copies no bytes: the size a vector claims may be larger than a fake's block.
    Delivered getConfigDataEx(const hidl_string& type) {
        Delivered out;
        as(kStranger, [&] {
            return service->getConfigDataEx(
                    type, [&](int32_t result, const hidl_vec<uint8_t>& data) {
                        ++out.calls;
                        out.first = result;
                        out.size = data.size();
                        // Blocks of up to 64 bytes are copied, larger ones are only measured. With
                        // a claimed size of 0xffffffff over a two-byte block, a copy would read
                        // far past its end.
                        if (data.size() <= 64) {
                            out.bytes.assign(data.data(), data.data() + data.size());
                        }
                    });
        });
        return out;
    }

    Delivered getConfig() {
        Delivered out;
        as(kStranger, [&] {
            return service->getConfig([&](int32_t result, const hidl_string& text) {
                ++out.calls;
                out.first = result;
                out.text = text.c_str();
            });
        });
        return out;
    }
};

TEST_F(ConfigAccessTest, ReloadConfigPassesANullPathOnlyForExactlyNULL) {
    // Only the exact four letters become a null pointer, and only then is no line logged. Lower
    // case, a trailing space and the empty string all go through as real paths.
    struct Case {
        std::string path;
        std::string controllerSees;
        bool logged;
    } cases[] = {
            {"NULL", "<null>", false},
            {"null", "path:null", true},
            {"NULL ", "path:NULL ", true},
            {"", "path:", true},
            {"panel/default.cfg", "path:panel/default.cfg", true},
            // Read as a terminated string: what follows a zero byte is not seen.
            {std::string("NULL\0tail", 9), "<null>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\"");
        fake().reset();
        // A nonzero result shows that the controller's answer is returned as it is, for a null
        // path and a real one alike.
        fake().script().reloadConfigResult = -2;
        // Built from pointer and length so that the bytes after an embedded zero really reach the
        // service; the 9 is four letters, the zero and four more letters.
        hidl_string path(c.path.data(), c.path.size());
        EXPECT_EQ(as(kStranger, [&] { return int32_t(service->reloadConfig(path)); }), -2);

        std::vector<glintPad::fake::Call> calls = fake().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "reloadConfig");
        EXPECT_EQ(calls[0].argument, c.controllerSees);

        std::vector<glintPad::fake::LogLine> lines = logLines();
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, 0);
            EXPECT_EQ(lines[0].text,
                      "new file path " + std::string(c.path.c_str()) + " for reloadConfig");
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(ConfigAccessTest, GetConfigDataReportsTheFilledCount) {
    // filledCount overrides what the fake reports on the second call, the fill, while the first
    // call still reports the block's size.
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        std::optional<unsigned long> filledCount;
        std::vector<uint8_t> expected;
    } cases[] = {
            {"whole block", {1, 2, 3, 4, 5, 6}, {}, {1, 2, 3, 4, 5, 6}},
            {"empty block", {}, {}, {}},
            {"second answer shorter", {1, 2, 3, 4, 5, 6}, 3ul, {1, 2, 3}},
            {"second answer longer than the buffer", {1, 2, 3, 4, 5, 6}, 100ul, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        fake().script().configBlock = c.block;
        fake().script().filledCount = c.filledCount;

        Delivered out = getConfigData();
        EXPECT_EQ(out.calls, 1);
        // The count is the smaller of the buffer's size and the second answer. With a buffer of 6,
        // an answer of 3 gives 3 bytes and an answer of 100 gives 6.
        EXPECT_EQ(out.first, int32_t(c.expected.size()));
        EXPECT_EQ(out.bytes, c.expected);

        // First the size, then the fill with exactly that size.
        std::vector<glintPad::fake::Call> calls = fake().calls();
        // Even the empty block takes both calls, the second one with size 0.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].argument, "size");
        EXPECT_EQ(calls[1].argument, std::to_string(c.block.size()));
        std::vector<glintPad::fake::LogLine> lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 1);
        EXPECT_EQ(lines[0].text, "size of data is " + std::to_string(c.block.size()));
    }
}

TEST_F(ConfigAccessTest, GetConfigDataRefusesSizesTheCountCannotCarry) {
    // The count is an int32_t, so 0x80000000 is the first size too large for it. 0x100000006 would
    // look like a harmless 6 if it were cut to 32 bits before the check.
    const unsigned long sizes[] = {0x80000000ul, 0x100000006ul, ~0ul};
    for (unsigned long size : sizes) {
        SCOPED_TRACE(size);
        fake().reset();
        fake().script().reportedConfigSize = size;

        Delivered out = getConfigData();
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.first, 0);
        EXPECT_TRUE(out.bytes.empty());
        // Never filled: there is no buffer to fill.
        EXPECT_EQ(fake().countCalls("getConfigParams"), 1u);
        std::vector<glintPad::fake::LogLine> lines = logLines();
        ASSERT_EQ(lines.size(), 2u);
        // This line shows the size cut to 32 bits, the next one shows it whole: for 0x100000006
        // they read 6 and 4294967302.
        EXPECT_EQ(lines[0].text, "size of data is " + std::to_string(unsigned(size)));
        EXPECT_EQ(lines[1].level, 4);
        EXPECT_EQ(lines[1].text, "size of data " + std::to_string(size) + " is too big");
    }
}

TEST_F(ConfigAccessTest, GetConfigDataWithoutMemoryNeverFillsANullBuffer) {
    // Stays in force for the whole test and is undone when the scope ends.
    AllocatorScope scope(AllocatorScope::failing);
    // The largest size the count carries is still tried.
    const unsigned long sizes[] = {6, 0x7fffffff};
    for (unsigned long size : sizes) {
        SCOPED_TRACE(size);
        fake().reset();
        fake().script().reportedConfigSize = size;
        // Resetting the fake does not touch this static list, so it is emptied for each size.
        AllocatorScope::sRequested.clear();

        Delivered out = getConfigData();
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.first, 0);
        EXPECT_TRUE(out.bytes.empty());
        // One request of exactly the reported size: no rounding up, and no second try with less
        // after the failure.
        EXPECT_EQ(AllocatorScope::sRequested, std::vector<size_t>{size});
        // The single call is the size query. A second one would be the fill, with no buffer to
        // write to.
        EXPECT_EQ(fake().countCalls("getConfigParams"), 1u);
        std::vector<glintPad::fake::LogLine> lines = logLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].level, 4);
        EXPECT_EQ(lines[1].text, "fail to allocate memory for config data");
    }
}

TEST_F(ConfigAccessTest, SetConfigDataWritesTheBytesAndPassesTheResultOn) {
    hidl_vec<uint8_t> data{9, 8, 7};
    EXPECT_EQ(as(kStranger, [&] { return int32_t(service->setConfigData(data)); }), 0);
    // The fake stores written bytes in the same field that getConfigData is served from.
    EXPECT_EQ(fake().script().configBlock, (std::vector<uint8_t>{9, 8, 7}));

    fake().script().setConfigParamsResult = -EINVAL;
    // An empty vector is not turned away by the service: it reaches the controller with size 0,
    // and the controller's -EINVAL comes back.
    EXPECT_EQ(as(kStranger, [&] { return int32_t(service->setConfigData(hidl_vec<uint8_t>())); }),
              -EINVAL);
    std::vector<glintPad::fake::Call> calls = fake().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].argument, "3");
    EXPECT_EQ(calls[1].argument, "0");
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(ConfigAccessTest, GetConfigSerialisesOnlyOnSuccess) {
    fake().script().configMap = mapOf(
            {{"panel.rows", SerializableValue(32)}, {"panel.name", SerializableValue("front")}});
    Delivered out = getConfig();
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.first, 0);
    EXPECT_EQ(out.text, fake().script().configMap.serialize());

    // The map from above is still scripted, so the empty text below is due to the result alone. As
    // 5 is positive, success means exactly 0, not merely a value that is not negative.
    fake().script().getConfigMapResult = 5;
    out = getConfig();
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.first, 5);
    EXPECT_EQ(out.text, "");
    // Counts both calls, as the fake is not reset between them.
    EXPECT_EQ(fake().countCalls("getConfigParamsMap"), 2u);
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(ConfigAccessTest, SetConfigTouchesNothing) {
    EXPECT_EQ(as(kStranger, [&] { return int32_t(service->setConfig("rows=4")); }), RESULT_SUCCESS);
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(ConfigAccessTest, SetConfigAnswersWhileAnotherThreadHoldsTheLock) {
    pthread_mutex_t& lock = PanelSquireTestPeer::lock(*service);
    pthread_mutex_lock(&lock);
    // Written by the caller thread and polled by this one, hence atomic.
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        EXPECT_EQ(int32_t(service->setConfig("")), RESULT_SUCCESS);
        answered = true;
    });
    // Bounds the wait, so a setConfig that blocks on the lock ends as a failed expectation after
    // five seconds and not as a hung test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must be read before the unlock. A caller that had been blocked could finish right afterwards
    // and set the flag, which would hide the failure.
    bool answeredWhileLocked = answered;
    // Has to come before the join: a caller waiting for the lock could otherwise never end, and
    // the join would wait forever.
    pthread_mutex_unlock(&lock);
    caller.join();
    EXPECT_TRUE(answeredWhileLocked);
}

// A large answer is copied into the reply by the callback: no other client waits for that.
TEST_F(ConfigAccessTest, AnswersAreHandedOverWithoutTheServiceLock) {
    // Whether another thread could take the lock now (this thread's own hold would not show).
    auto lockIsFree = [&] { return !PanelSquireTestPeer::lockTaken(*service); };
    fake().script().configDataEx = std::vector<uint8_t>{1, 2};
    // Callbacks only record, and the comparison comes at the end. A callback that never runs, or
    // runs twice, then shows up as a wrong list.
    std::vector<std::pair<std::string, bool>> freeInCallback;
    as(kStranger, [&] {
        service->getConfigData([&](int32_t, const hidl_vec<uint8_t>&) {
            freeInCallback.emplace_back("getConfigData", lockIsFree());
        });
        service->getConfig([&](int32_t, const hidl_string&) {
            freeInCallback.emplace_back("getConfig", lockIsFree());
        });
        service->getConfigDataEx("t", [&](int32_t, const hidl_vec<uint8_t>&) {
            freeInCallback.emplace_back("getConfigDataEx", lockIsFree());
        });
        // The request need not hold a command, because a refused one is answered through the
        // callback too.
        service->sendCommand("{}", [&](int32_t, const hidl_string&) {
            freeInCallback.emplace_back("sendCommand", lockIsFree());
        });
        return 0;
    });
    EXPECT_EQ(freeInCallback, (std::vector<std::pair<std::string, bool>>{{"getConfigData", true},
                                                                          {"getConfig", true},
                                                                          {"getConfigDataEx", true},
                                                                          {"sendCommand", true}}));
}

TEST_F(ConfigAccessTest, GetConfigDataExHandsOverTheBlock) {
    // Unlike the path of reloadConfig, no type has a special meaning here: the empty one is passed
    // on as an empty string. The type ends at its first zero byte, so nine bytes arrive as "gain".
    struct Case {
        std::string type;
        std::string controllerSees;
    } cases[] = {
            {"configuration:runtime:algologmeta", "configuration:runtime:algologmeta"},
            {"", ""},
            {std::string("gain\0tail", 9), "gain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controllerSees);
        fake().reset();
        fake().script().configDataEx = std::vector<uint8_t>{9, 8, 7};

        Delivered out = getConfigDataEx(hidl_string(c.type.data(), c.type.size()));
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.first, 0);
        EXPECT_EQ(out.bytes, (std::vector<uint8_t>{9, 8, 7}));
        std::vector<glintPad::fake::Call> calls = fake().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argument, c.controllerSees);
        std::vector<glintPad::fake::LogLine> lines = logLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 1);
        EXPECT_EQ(lines[0].text, "getConfigDataEx: type = " + c.controllerSees);
    }
}

// The fake always allocates a block when it has one to give; under ASan a block that is not
// freed fails the run.
TEST_F(ConfigAccessTest, GetConfigDataExFailureGivesAnEmptyVectorAndFreesTheBlock) {
    // An unset block makes the fake fail by itself, giving -ENOENT although the scripted result is
    // 0. An unset claimedSize leaves the real size in place. The last two cases succeed at the
    // controller, and it is the service that refuses their size.
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> block;
        int controllerResult;
        std::optional<unsigned long> claimedSize;
        int32_t expectedResult;
    } cases[] = {
            {"failure with a block", std::vector<uint8_t>{1, 2}, -EIO, {}, -EIO},
            {"failure without a block", {}, 0, {}, -ENOENT},
            {"size of 2^32", std::vector<uint8_t>{1, 2}, 0, 0x100000000ul, RESULT_OUT_OF_RANGE},
            {"largest size", std::vector<uint8_t>{1, 2}, 0, ~0ul, RESULT_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        fake().script().configDataEx = c.block;
        fake().script().configDataExResult = c.controllerResult;
        fake().script().reportedConfigDataExSize = c.claimedSize;

        Delivered out = getConfigDataEx("configuration:runtime:algologmeta");
        EXPECT_EQ(out.calls, 1);
        // The controller's own error is kept as it is; RESULT_OUT_OF_RANGE appears only where the
        // controller reported success with a size that does not fit 32 bits.
        EXPECT_EQ(out.first, c.expectedResult);
        EXPECT_EQ(out.size, 0u);
    }
}

// A controller may answer success and hand back nothing: the client gets success and no
// bytes, whatever size came with the missing block.
TEST_F(ConfigAccessTest, GetConfigDataExSuccessWithoutABlockGivesAnEmptyVector) {
    // The claim of 16 is the telling one: a vector built from the size alone would promise 16
    // bytes at a null address.
    for (unsigned long claimed : {0ul, 16ul}) {
        SCOPED_TRACE(claimed);
        fake().reset();
        // Differs from leaving configDataEx unset, which makes the call fail with -ENOENT.
        fake().script().configDataExWithoutBlock = true;
        fake().script().reportedConfigDataExSize = claimed;

        Delivered out = getConfigDataEx("configuration:runtime:algologmeta");
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.first, 0);
        EXPECT_EQ(out.size, 0u);
        EXPECT_TRUE(out.bytes.empty());
    }
}

// The size 0xffffffff is 2^32 - 1, the last one that fits the vector's 32-bit length; one more is
// refused with RESULT_OUT_OF_RANGE.
TEST_F(ConfigAccessTest, GetConfigDataExPassesTheLargestSizeAVectorCarries) {
    // The fake claims more than it holds; the callback only looks at the length.
    fake().script().configDataEx = std::vector<uint8_t>{1, 2};
    fake().script().reportedConfigDataExSize = 0xfffffffful;
    Delivered out = getConfigDataEx("huge");
    EXPECT_EQ(out.first, 0);
    EXPECT_EQ(out.size, 0xffffffffu);
}

TEST_F(ConfigAccessTest, NoneOfTheSixLooksForAClientRecord) {
    fake().script().configDataEx = std::vector<uint8_t>{1};
    as(kStranger, [&] { return service->reloadConfig("NULL"); });
    getConfigData();
    as(kStranger, [&] { return service->setConfigData(hidl_vec<uint8_t>{1}); });
    getConfig();
    as(kStranger, [&] { return service->setConfig(""); });
    getConfigDataEx("t");

    // Six names for six methods is a coincidence: getConfigData asks twice, for the size and for
    // the fill, and setConfig never reaches the controller.
    EXPECT_EQ(
            fake().callNames(),
            (std::vector<std::string>{"reloadConfig", "getConfigParams", "getConfigParams",
                                      "setConfigParams", "getConfigParamsMap", "getConfigDataEx"}));
    // No record may appear as a by-product of these calls either.
    EXPECT_TRUE(pids().empty());
    // Searches for parts of messages and not whole lines, since some of these methods log lines of
    // their own.
    for (const std::string& text : logTexts()) {
        EXPECT_EQ(text.find("no client"), std::string::npos) << text;
        EXPECT_EQ(text.find("resourceHandler"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace panelsquire_test
