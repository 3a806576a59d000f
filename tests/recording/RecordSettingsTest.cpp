/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Record settings and the shared buffer.
 */

#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>

#include <string>
#include <vector>

#include "tests/support/RecordingTestSupport.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hidl::memory::V1_0::IMemory;

// The tests call the record settings of a PanelSquire service under chosen pids and check the
// result, the log and what the handler and the fake logger hold afterwards. Shared memory needs a
// logger, so those tests run openAndPrepare first, except the one that expects the refusal. They
// compare the handler's mSharedMemory with the logger's buffer and ask whether the address is
// still mapped, because the two must agree after a success and after a failure. Clearing the log
// between steps keeps the recorded calls, so call counts run over the whole test.
class RecordSettingsTest : public RecordingTest {};

TEST_F(RecordSettingsTest, CallerWithoutHandlerIsRefused) {
    struct Case {
        const char* name;
        std::function<int32_t(PanelSquire&)> call;
        std::vector<std::string> log;
    } cases[] = {
            {"setRecordOutput",
             [](PanelSquire& s) { return int32_t(s.setRecordOutput(2)); },
             {"can't find resourceHandler for 321"}},
            {"setRecordFile",
             [](PanelSquire& s) { return int32_t(s.setRecordFile("a.bin")); },
             {"setRecordFile E", "can't find resourceHandler for 321"}},
            {"setSharedMemory",
             [](PanelSquire& s) { return int32_t(s.setSharedMemory(memfdMemory(4096))); },
             {"setSharedMemmory", "can't find resourceHandler for 321"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().clearLog();
        // Pid 321 has not called open, so each setter finds no handler and returns before it
        // stores anything.
        EXPECT_EQ(as(321, [&] { return c.call(*service); }), RESULT_NO_RESOURCE);
        EXPECT_EQ(logTexts(), c.log);
        for (const glintPad::fake::LogLine& line : logLines()) {
            // A reverse search starting at position 0 can match only at the very start, which
            // makes this a prefix test. The refusal line must have level 4, the entry line before
            // it level 1.
            bool isError = line.text.rfind("can't find", 0) == 0;
            EXPECT_EQ(line.level, isError ? 4 : 1) << line.text;
        }
    }
    // A refused call must not leave a record behind for the caller.
    EXPECT_TRUE(pids().empty());
}

TEST_F(RecordSettingsTest, OutputIsStoredWithoutRangeCheck) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    // Each value is stored as given, and the setter judges none of them. That includes -1, which
    // makes a later preparation fail, as the next test shows.
    for (int32_t output : {7, 2, -1, -2, 0}) {
        EXPECT_EQ(setOutputAs(10, output), RESULT_SUCCESS);
        EXPECT_EQ(handler(10)->mRecordOutput, output);
    }
    EXPECT_TRUE(fake().calls().empty()) << "settings do not reach a logger";
}

TEST_F(RecordSettingsTest, OutputBackToUnsetFailsTheNextPreparation) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    ASSERT_EQ(setOutputAs(10, -1), RESULT_SUCCESS);
    // The first preparation succeeded with output 1, so only the -1 stored since can cause this
    // failure.
    EXPECT_EQ(prepareAs(10), RESULT_INVALID_PARAMETER);
    EXPECT_EQ(logCount("Record Output is not set"), 1u);
}

TEST_F(RecordSettingsTest, RecordFileEndsAtFirstNulAndEmptyClears) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    auto setFile = [&](const hidl_string& path) {
        return as(10, [&] { return int32_t(service->setRecordFile(path)); });
    };
    EXPECT_EQ(setFile("session/one.bin"), RESULT_SUCCESS);
    EXPECT_EQ(handler(10)->mRecordFile, "session/one.bin");

    const char withNul[] = "two.bin\0../../etc/passwd";
    // The size takes in the embedded NUL and drops just the terminator: sizeof is 25, so 24
    // characters are passed. The handler must keep only the 7 before the NUL, "two.bin".
    EXPECT_EQ(setFile(hidl_string(withNul, sizeof(withNul) - 1)), RESULT_SUCCESS);
    EXPECT_EQ(handler(10)->mRecordFile, "two.bin");

    EXPECT_EQ(setFile(""), RESULT_SUCCESS);
    EXPECT_TRUE(handler(10)->mRecordFile.empty());
    // One line for each of the three calls, the clearing one included; the text carries no path.
    EXPECT_EQ(logCount("setRecordFile E"), 3u);
}

TEST_F(RecordSettingsTest, PacketSizeAnswersAnyProcessWithLow32Bits) {
    struct Case {
        // The controller's size is wider than the result. 0x100000400 loses its upper bits and
        // comes back as 0x400, while 0xFFFFFFFF still fits and is unchanged.
        unsigned long controllerSize;
        uint32_t expected;
    } cases[] = {{1024, 1024}, {0, 0}, {0x100000400ul, 0x400}, {0xFFFFFFFFul, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        fake().script().packetSize = c.controllerSize;
        // Pid 999 has no handler. Unlike the setters, this query needs none, logs nothing and
        // creates no record.
        uint32_t size = as(999, [&] { return uint32_t(service->getRecordPacketSize()); });
        EXPECT_EQ(size, c.expected);
    }
    EXPECT_TRUE(pids().empty());
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(RecordSettingsTest, SharedMemoryBeforeFirstPreparationIsRefusedAndNotKept) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    int32_t result = as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); });
    EXPECT_EQ(result, RESULT_NO_RESOURCE);
    EXPECT_TRUE(logContainsInOrder({"setSharedMemmory", "logger is not allocated for 10"}));
    // With no logger to receive the buffer, the handler must not hold on to it either; a later
    // preparation starts without shared memory.
    EXPECT_EQ(handler(10)->mSharedMemory, nullptr);
    EXPECT_EQ(callCount("setBuffer"), 0u);
}

TEST_F(RecordSettingsTest, SharedMemoryReachesTheLoggerAndStaysMapped) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    int32_t result = as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(8192))); });
    ASSERT_EQ(result, RESULT_SUCCESS);

    sp<IMemory> kept = handler(10)->mSharedMemory;
    ASSERT_NE(kept, nullptr);
    void* address = kept->getPointer();
    // The logger gets the address of the handler's own mapping, not a second one, so the handler
    // has to keep its reference for as long as the logger uses the buffer.
    EXPECT_EQ(fake().logger(1)->buffer, address);
    EXPECT_TRUE(isMapped(address));
    char text[32];
    snprintf(text, sizeof(text), "memory pointer %p", address);
    EXPECT_TRUE(logContainsInOrder({"setSharedMemmory", text}));
    // Byte 8191 is the last of the 8192. The volatile access keeps the store from being optimised
    // away, and a read-only mapping would crash the test here.
    static_cast<volatile uint8_t*>(address)[8191] = 0x5A;  // the whole region is writable
}

TEST_F(RecordSettingsTest, NewBufferReachesLoggerBeforeOldMappingGoes) {
    ASSERT_EQ(openAndPrepare(10, 2), RESULT_SUCCESS);
    ASSERT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); }),
              RESULT_SUCCESS);
    // Only the raw address is taken. An sp held by the test would keep the old region mapped and
    // defeat the check at the end.
    void* first = handler(10)->mSharedMemory->getPointer();

    bool firstMappedAtSwitch = false;
    void* handedOver = nullptr;
    // The hook runs inside the second setSharedMemory call, at the moment the logger is switched,
    // which is the only point where the order of switching and unmapping can be seen.
    fake().script().onSetBuffer = [&](void* buffer) {
        handedOver = buffer;
        firstMappedAtSwitch = isMapped(first);
    };
    ASSERT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); }),
              RESULT_SUCCESS);

    void* second = handler(10)->mSharedMemory->getPointer();
    EXPECT_NE(second, first);
    EXPECT_EQ(handedOver, second);
    EXPECT_TRUE(firstMappedAtSwitch) << "the old region went before the logger had the new one";
    EXPECT_FALSE(isMapped(first)) << "the old mapping is released once replaced";
    EXPECT_EQ(fake().logger(1)->buffer, second);
}

TEST_F(RecordSettingsTest, UnmappableHandleKeepsEarlierBuffer) {
    ASSERT_EQ(openAndPrepare(10, 2), RESULT_SUCCESS);
    ASSERT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); }),
              RESULT_SUCCESS);
    sp<IMemory> first = handler(10)->mSharedMemory;
    void* firstAddress = first->getPointer();
    // Drops the test's own reference, so that the mapping found below is kept alive by the service
    // alone.
    first.clear();

    // One memory without a handle and one of zero length. Both must fail before the handler or the
    // logger is touched.
    for (const hidl_memory& bad : {hidl_memory(), memfdMemory(0)}) {
        fake().clearLog();
        EXPECT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(bad)); }),
                  RESULT_INVALID_PARAMETER);
        EXPECT_EQ(logTexts(), (std::vector<std::string>{"setSharedMemmory",
                                                        "fail to get memory from hidl_memory"}));
        EXPECT_EQ(logLines().back().level, 4);
    }
    EXPECT_EQ(handler(10)->mSharedMemory->getPointer(), firstAddress);
    EXPECT_TRUE(isMapped(firstAddress));
    EXPECT_EQ(fake().logger(1)->buffer, firstAddress);
    // The one call is the accepted buffer's; neither bad handle got as far as the logger.
    EXPECT_EQ(callCount("setBuffer"), 1u);
}

TEST_F(RecordSettingsTest, SharedMemoryAboveTheMaximumIsRefusedBeforeItIsMapped) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    const uint64_t maximum = PanelSquire::kMaxSharedMemorySize;
    struct Case {
        // The limit is inclusive: exactly the maximum is accepted, and one byte more is refused.
        uint64_t size;
        int32_t expected;
    } cases[] = {{maximum, RESULT_SUCCESS}, {maximum + 1, RESULT_INVALID_PARAMETER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        fake().clearLog();
        // The accepted case has already made a setBuffer call, so the refused one is compared with
        // this count and not with zero.
        const size_t setBuffers = callCount("setBuffer");
        // Sparse: neither size costs memory unless it is touched.
        EXPECT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(c.size))); }),
                  c.expected);
        if (c.expected == RESULT_SUCCESS) continue;
        EXPECT_EQ(callCount("setBuffer"), setBuffers);
        ASSERT_EQ(logLines().size(), 2u);
        EXPECT_EQ(logLines()[1].level, 4);
        // The numbers are written out, which ties this text to kMaxSharedMemorySize: a new maximum
        // needs a new text here.
        EXPECT_EQ(logTexts()[1], "shared memory of 67108865 bytes is larger than 67108864 bytes");
    }
    // The accepted one is still the logger's.
    EXPECT_EQ(fake().logger(1)->buffer, handler(10)->mSharedMemory->getPointer());
}

TEST_F(RecordSettingsTest, BufferTheLoggerRefusesFailsAndTheFormerOneStays) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    ASSERT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); }),
              RESULT_SUCCESS);
    void* first = handler(10)->mSharedMemory->getPointer();
    void* refusedAddress = nullptr;
    // The answer depends on the address. Only the new buffer gets -22; the former one is accepted
    // if it is handed over again, which is how the logger can return to it.
    fake().script().setBufferAnswer = [&](void* buffer) {
        if (buffer == first) return 0;
        refusedAddress = buffer;
        return -22;
    };
    fake().clearLog();

    EXPECT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); }),
              RESULT_INVALID_PARAMETER);
    // Without this check a hook that never saw a new buffer would go unnoticed, since a null
    // address is not mapped and the last expectation would pass.
    ASSERT_NE(refusedAddress, nullptr);
    EXPECT_TRUE(logContainsInOrder(
            {"setSharedMemmory", "logger refused the shared memory of 10, ret = -22"}));
    EXPECT_EQ(logLines().back().level, 4);
    EXPECT_EQ(handler(10)->mSharedMemory->getPointer(), first);
    EXPECT_EQ(fake().logger(1)->buffer, first) << "the logger writes into the former buffer again";
    EXPECT_TRUE(isMapped(first));
    EXPECT_FALSE(isMapped(refusedAddress)) << "the refused buffer is not kept";
}

TEST_F(RecordSettingsTest, SharedBufferOfAnExitedClientIsUnmappedWithItsRecord) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    ASSERT_EQ(as(10, [&] { return int32_t(service->setSharedMemory(memfdMemory(4096))); }),
              RESULT_SUCCESS);
    // A raw address again, so that the handler's reference is the one that counts. Once the exit
    // removes the record, the region must be gone as well.
    void* address = handler(10)->mSharedMemory->getPointer();
    ASSERT_TRUE(isMapped(address));

    exitWatch->exit(10);
    EXPECT_EQ(handler(10), nullptr);
    EXPECT_FALSE(isMapped(address));
}

}  // namespace
}  // namespace panelsquire_test
