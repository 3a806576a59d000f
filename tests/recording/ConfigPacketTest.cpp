/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration packet written at the head of recordings, checked byte for byte.
 */

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "recording/ConfigPacketBuilder.h"
#include "tests/support/RecordingTestSupport.h"

namespace panelsquire_test {
namespace {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::
        setConfigPacketAllocatorForTest;

using Bytes = std::vector<uint8_t>;

// Writes the value lowest byte first whatever the host's byte order: 0x0000A000 becomes 00 A0 00
// 00. The packet must already hold four bytes from the offset on, since nothing is grown here.
void putField(Bytes& packet, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) packet[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// What the packet must hold, from the lengths the case states rather than from a formula.
Bytes expectedPacket(uint32_t total, uint32_t section, uint32_t entry, const Bytes& params,
                     size_t metadataOffset, const Bytes& metadata) {
    // Starting from zeros makes the comparison cover the gaps too: bytes 4 to 7, bytes 20 to 23
    // and the padding after the parameters are never set below, so the real packet must hold zeros
    // there.
    Bytes packet(total, 0);
    putField(packet, 0, 0x0000A000);
    putField(packet, 8, total);
    packet[12] = 'C';
    packet[13] = 'f';
    packet[14] = 'g';
    packet[15] = 'S';
    putField(packet, 16, section);
    putField(packet, 24, entry);
    putField(packet, 28, static_cast<uint32_t>(params.size()));
    std::copy(params.begin(), params.end(), packet.begin() + 32);
    // Without metadata the cases give an offset equal to the total, such as 40 of 40. The copied
    // range is then empty and nothing is written past the end.
    std::copy(metadata.begin(), metadata.end(), packet.begin() + metadataOffset);
    return packet;
}

// Counts up from the first value, so sequence(6, 0xA1) is A1 to A6. Neighbouring bytes differ,
// which makes a shifted or swapped copy visible in the comparison.
Bytes sequence(size_t size, uint8_t first) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

class ConfigPacketTest : public RecordingTest {
  protected:
    void TearDown() override {
        // Drops the allocator a test may have installed, so that a failing or counting one does
        // not reach the next test.
        setConfigPacketAllocatorForTest(nullptr);
        RecordingTest::TearDown();
    }

    // The packets the caller's logger was given.
    static std::vector<Bytes> written() { return fake().logger(1)->written; }
};

// Parameters are padded to a multiple of four and metadata follows unpadded. Five parameter bytes
// and three of metadata give 32 + 8 + 3 = 43 in total. The section and entry lengths are 20 and 12
// plus the padded size, here 28 and 20, and leave the metadata out. The field at offset 28 holds
// the unpadded 5.
TEST_F(ConfigPacketTest, PacketLayoutByteForByte) {
    struct Case {
        const char* name;
        Bytes params;
        std::optional<Bytes> metadata;
        uint32_t total;
        uint32_t section;
        uint32_t entry;
        size_t metadataOffset;
    } cases[] = {
            {"six bytes, two of padding", sequence(6, 0xA1), std::nullopt, 40, 28, 20, 40},
            {"no parameters", {}, std::nullopt, 32, 20, 12, 32},
            {"eight bytes and ten of metadata", sequence(8, 0x11), sequence(10, 0xE0), 50, 28, 20,
             40},
            {"five bytes and metadata", sequence(5, 0x31), sequence(3, 0xC0), 43, 28, 20, 40},
            {"four bytes, no padding", Bytes{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt, 36, 24, 16, 36},
            {"metadata only", {}, sequence(7, 0x70), 39, 20, 12, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset fake and a new service, so logger 1 is the one created by
        // this case and holds only its packet.
        fake().reset();
        service = newService();
        fake().script().configBlock = c.params;
        fake().script().configDataEx = c.metadata;

        ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
        ASSERT_EQ(written().size(), 1u);
        EXPECT_EQ(written()[0], expectedPacket(c.total, c.section, c.entry, c.params,
                                               c.metadataOffset, c.metadata.value_or(Bytes())));

        // The section length is 20 more than the padded size, so a section of 28 means the log
        // must say 8.
        std::string sizes = "config size = " + std::to_string(c.params.size()) +
                            ", padded Config Size = " + std::to_string(c.section - 20);
        if (c.metadata) {
            std::string supported = "configuration:runtime:algometa is supported. size = " +
                                    std::to_string(c.metadata->size());
            EXPECT_TRUE(logContainsInOrder(
                    {supported, sizes, "logMetaData exists, append it to the packet"}));
        } else {
            EXPECT_TRUE(logContainsInOrder(
                    {"configuration:runtime:algologmeta is not supported", sizes}));
            EXPECT_EQ(logCount("logMetaData exists, append it to the packet"), 0u);
        }
    }
}

// Other output numbers, negative ones included, still prepare successfully and reach the logger as
// given. Only the packet is left out.
TEST_F(ConfigPacketTest, OnlyOutputsZeroAndTwoGetAPacket) {
    struct Case {
        int32_t output;
        bool packet;
    } cases[] = {{0, true}, {2, true}, {1, false}, {3, false}, {-2, false}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        fake().reset();
        service = newService();
        ASSERT_EQ(openAndPrepare(10, c.output), RESULT_SUCCESS);
        EXPECT_EQ(fake().logger(1)->output, c.output) << "passed to the logger unchanged";
        EXPECT_EQ(written().size(), c.packet ? 1u : 0u);
        // The metadata is not even requested for an output without a packet, so the output is
        // checked before the controller is asked.
        EXPECT_EQ(callCount("getConfigDataEx"), c.packet ? 1u : 0u);
        EXPECT_EQ(logCount("fail to prepare recording"), 0u);
    }
}

TEST_F(ConfigPacketTest, MetadataAskedUnderItsKeyAndParametersFilledWithTheirSize) {
    fake().script().configBlock = sequence(6, 1);
    ASSERT_EQ(openAndPrepare(10, 2), RESULT_SUCCESS);
    std::vector<std::string> asked;
    for (const glintPad::fake::Call& call : fake().calls()) {
        if (call.name == "getConfigDataEx" || call.name == "getConfigParams") {
            asked.push_back(call.name + ":" + call.argument);
        }
    }
    // The metadata comes first. The parameters then take two calls, one asking for the size and
    // one filling a block of the 6 bytes reported.
    EXPECT_EQ(asked, (std::vector<std::string>{"getConfigDataEx:configuration:runtime:algologmeta",
                                               "getConfigParams:size", "getConfigParams:6"}));
    EXPECT_EQ(loggerCalls(1).back(), "writeFile");
}

TEST_F(ConfigPacketTest, MetadataOfAFailedCallIsFreedAndLeftOut) {
    // The controller hands back a block yet reports a failure: the block is not used, and
    // leak checking shows it is still freed.
    fake().script().configDataEx = sequence(4, 0x90);
    fake().script().configDataExResult = -5;
    fake().script().configBlock = sequence(2, 1);
    ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
    // Two parameter bytes are padded to four, giving 32 + 4 = 36, 20 + 4 = 24 and 12 + 4 = 16.
    // None of the four metadata bytes is counted.
    EXPECT_EQ(written()[0], expectedPacket(36, 24, 16, sequence(2, 1), 36, {}));
    EXPECT_EQ(logCount("configuration:runtime:algologmeta is not supported"), 1u);
}

TEST_F(ConfigPacketTest, EmptyMetadataBlockAddsNothing) {
    // An empty block differs from no block: the optional is set, so the call succeeds with size 0
    // and is logged as supported, yet nothing is appended.
    fake().script().configDataEx = Bytes();
    fake().script().configBlock = sequence(3, 1);
    ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
    EXPECT_EQ(written()[0], expectedPacket(36, 24, 16, sequence(3, 1), 36, {}));
    EXPECT_EQ(logCount("configuration:runtime:algometa is supported. size = 0"), 1u);
    EXPECT_EQ(logCount("logMetaData exists, append it to the packet"), 0u);
}

// The logger's code comes back unchanged. The last log line is still the one about sizes, written
// before the packet was handed over, so the return value is the only sign of the failure.
TEST_F(ConfigPacketTest, WriteFailureIsPassedOnWithoutALogLine) {
    fake().script().writeFileResult = -28;
    ASSERT_EQ(openAndPrepare(10, 2), -28);
    // The fake keeps the packet it was given even when it is told to report a failure.
    EXPECT_EQ(written().size(), 1u);
    const glintPad::fake::LogLine last = logLines().back();
    EXPECT_EQ(last.text, "config size = 6, padded Config Size = 8");
    // The logger stays prepared and attached; nothing undoes the preparation.
    EXPECT_EQ(fake().logger(1)->state, 2);
    EXPECT_EQ(fake().loggersAlive(), 1);
}

void* failingAllocation(size_t) {
    return nullptr;
}

// Outlives the single test, so a test that expects no allocation has to set it to 0 first.
size_t gLastAllocation = 0;
// Keeps the size of the latest request, not a tally, and otherwise behaves as malloc.
void* countingAllocation(size_t size) {
    gLastAllocation = size;
    return malloc(size);
}

// The failure comes when the metadata block is already held and the logger is already prepared.
// The block has to be released, while the logger is kept.
TEST_F(ConfigPacketTest, AllocationFailureIsASystemErrorAndWritesNothing) {
    fake().script().configDataEx = sequence(10, 1);  // freed on this path too
    setConfigPacketAllocatorForTest(failingAllocation);
    EXPECT_EQ(openAndPrepare(10, 0), RESULT_SYSTEM_ERROR);
    EXPECT_EQ(callCount("writeFile"), 0u);
    EXPECT_EQ(logCount("fail to allocate memory for config"), 1u);
    EXPECT_EQ(logLines().back().level, 4);
    EXPECT_EQ(fake().loggersAlive(), 1) << "the logger stays attached";
}

TEST_F(ConfigPacketTest, OneAllocationOfExactlyThePacketSize) {
    fake().script().configBlock = sequence(5, 1);
    fake().script().configDataEx = sequence(10, 1);
    setConfigPacketAllocatorForTest(countingAllocation);
    ASSERT_EQ(openAndPrepare(10, 2), RESULT_SUCCESS);
    // Five parameter bytes padded to eight and ten of metadata: 32 + 8 + 10 = 50.
    EXPECT_EQ(gLastAllocation, 50u);
    EXPECT_EQ(written()[0].size(), 50u);
}

// 0xFFFFFFF0 is already a multiple of four, and adding the 32 bytes before the parameters gives
// 0x100000010. Cut to 32 bits that would be 16, a tiny buffer for a huge block, so the sum must be
// checked before allocating.
TEST_F(ConfigPacketTest, SizesBeyondThirtyTwoBitLengthsAreRefused) {
    // The controller claims a block the packet's lengths cannot describe.
    fake().script().reportedConfigSize = 0xFFFFFFF0ul;
    setConfigPacketAllocatorForTest(countingAllocation);
    gLastAllocation = 0;
    EXPECT_EQ(openAndPrepare(10, 0), RESULT_SYSTEM_ERROR);
    EXPECT_EQ(gLastAllocation, 0u) << "nothing is allocated for a packet that cannot exist";
    // The same line and result code as for a failed allocation, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(logCount("fail to allocate memory for config"), 1u);
    EXPECT_EQ(callCount("writeFile"), 0u);
}

}  // namespace
}  // namespace panelsquire_test
