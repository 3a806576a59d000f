/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration as a parameter block and as a map.
 */

#include <cerrno>
#include <cstring>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/controller/ConfigMap.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::getLe16;
using recordingformat::getLe32;

// Checks that a configuration survives the way through a parameter block or a map and back, and
// that a bad block leaves the controller as it was. tuned() gives values unlike the defaults,
// blockOf() seals them into a block, setConfigParams() applies it and currentBlock() reads back
// what the controller then holds. Comparing against tuned() therefore catches both a write that
// did nothing and a refusal that fell back to the defaults. The refused blocks come from damaging
// a sealed block or from sealing bad values, so that different checks are reached.
PanelConfig tuned() {
    PanelConfig config = PanelConfig::defaults();
    config[kRows] = 20;
    config[kColumns] = 12;
    config[kReportRateHz] = 240;
    config[kTouchThreshold] = 300;
    // The top bit is set, so a signed 32-bit step anywhere on the way would turn 3735928559 into a
    // negative number and fail the map test.
    config[kNoiseSeed] = 0xDEADBEEF;
    return config;
}

// Asks twice: a null buffer of size 0 returns the size needed, and the second call must then fill
// exactly that many bytes.
std::vector<uint8_t> currentBlock(EmulatedTouchController& controller) {
    std::vector<uint8_t> block(controller.getConfigParams(nullptr, 0));
    EXPECT_EQ(block.size(), controller.getConfigParams(block.data(), block.size()));
    return block;
}

using ConfigurationTest = ControllerTest;

TEST_F(ConfigurationTest, StartsFromTheBuiltInDefaults) {
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
    EXPECT_EQ(kConfigBlockSize, controller().getConfigParams(nullptr, 0));
}

TEST_F(ConfigurationTest, BlockLayoutIsLittleEndianWithVersionAndChecksum) {
    const std::vector<uint8_t> block = currentBlock(controller());
    ASSERT_EQ(kConfigBlockSize, block.size());
    // Magic in bytes 0 to 3, version at 4, parameter count at 6; the values follow from byte 8,
    // four bytes each, in the order of the parameter ids.
    EXPECT_EQ(0, memcmp(block.data(), "TCfg", 4));
    EXPECT_EQ(1, getLe16(&block[4]));
    EXPECT_EQ(kParameterCount, getLe16(&block[6]));
    EXPECT_EQ(32u, getLe32(&block[8 + 4 * kRows]));
    EXPECT_EQ(18u, getLe32(&block[8 + 4 * kColumns]));
    EXPECT_EQ(configChecksum(controller().config()), getLe32(&block[kConfigBlockChecksumOffset]));
}

TEST_F(ConfigurationTest, BlockRoundTrip) {
    const std::vector<uint8_t> written = blockOf(tuned());
    ASSERT_EQ(0, controller().setConfigParams(written.data(), written.size()));
    EXPECT_TRUE(controller().config() == tuned());
    EXPECT_EQ(written, currentBlock(controller()));
    // The frame producer runs the new panel.
    EXPECT_EQ(recordingformat::framePacketSize(20, 12), controller().getPacketSize());
}

TEST_F(ConfigurationTest, ShortBufferGetsTheBlockHead) {
    const std::vector<uint8_t> whole = currentBlock(controller());
    uint8_t head[10];
    // A short buffer is not an error. Ten bytes hold the 8-byte header and the first two bytes of
    // the first value.
    EXPECT_EQ(sizeof(head), controller().getConfigParams(head, sizeof(head)));
    EXPECT_EQ(0, memcmp(head, whole.data(), sizeof(head)));
    // Null with a size other than 0 is no size query: nothing is written and the result is 0.
    EXPECT_EQ(0u, controller().getConfigParams(nullptr, 5));
}

TEST_F(ConfigurationTest, NullBlockIsRefused) {
    // The size is the right one, so the length check cannot be what refuses the call.
    EXPECT_EQ(-EFAULT, controller().setConfigParams(nullptr, kConfigBlockSize));
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

TEST_F(ConfigurationTest, MapHoldsEveryParameterAsAnInteger) {
    ASSERT_EQ(0, controller().setConfigParams(blockOf(tuned()).data(), kConfigBlockSize));
    SerializableMap map;
    ASSERT_EQ(0, controller().getConfigParams(map));
    ASSERT_EQ(kParameterCount, map.size());
    for (size_t id = 0; id < kParameterCount; ++id) {
        // Parameters are unsigned, so -1 can match none of them if getValue leaves it untouched.
        int64_t value = -1;
        ASSERT_EQ(0, map.valueFor(parameterInfo(id).name).getValue(value))
                << parameterInfo(id).name;
        EXPECT_EQ(tuned()[id], value) << parameterInfo(id).name;
    }
    PanelConfig back;
    // Goes through configFromMap and not the controller, which shows that the names and integer
    // types in the map are the ones that reader accepts.
    ASSERT_EQ(0, configFromMap(map, &back, nullptr));
    EXPECT_TRUE(back == tuned());
}

// A block of the defaults with some values changed, sealed with a fresh checksum.
std::vector<uint8_t> sealedWith(std::initializer_list<std::pair<size_t, uint32_t>> values) {
    PanelConfig config = PanelConfig::defaults();
    // Values are not checked here. The checksum fits whatever is put in, which lets a bad value
    // get past the checksum to the range and consistency checks.
    for (const auto& value : values) config[value.first] = value.second;
    return blockOf(config);
}

struct RefusedBlock {
    // Becomes part of the test's name, so it must be unique in the list and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<uint8_t> block;
    int code;
};

// Works on its own copy and leaves the checksum as it was. A byte equal to the old one would
// change nothing.
std::vector<uint8_t> changed(std::vector<uint8_t> block, size_t offset, uint8_t byte) {
    block[offset] = byte;
    return block;
}

std::vector<uint8_t> flipped(std::vector<uint8_t> block, size_t offset) {
    // Inverting the bits gives a different byte whatever was there, so no knowledge of the old
    // value is needed.
    block[offset] ^= 0xFF;
    return block;
}

class RefusedBlockTest : public ControllerTest, public testing::WithParamInterface<RefusedBlock> {};

TEST_P(RefusedBlockTest, KeepsTheOldConfiguration) {
    ASSERT_EQ(0, controller().setConfigParams(blockOf(tuned()).data(), kConfigBlockSize));
    const std::vector<uint8_t> before = currentBlock(controller());
    const std::vector<uint8_t>& block = GetParam().block;
    EXPECT_EQ(GetParam().code, controller().setConfigParams(block.data(), block.size()));
    EXPECT_TRUE(controller().config() == tuned());
    EXPECT_EQ(before, currentBlock(controller()));
}

std::vector<uint8_t> defaultsBlock() {
    return blockOf(PanelConfig::defaults());
}

std::vector<uint8_t> withBlockSize(size_t size) {
    std::vector<uint8_t> block = defaultsBlock();
    // Growing appends a zero byte and shrinking drops the last one, so the start of the block
    // stays valid.
    block.resize(size);
    return block;
}

// Out of range is -ERANGE: 65 rows is one above the limit of 64. Release threshold 201 and an edge
// of 4 nodes are acceptable alone and fail only against another value, the touch threshold or the
// 8 rows, which gives -EINVAL.
INSTANTIATE_TEST_SUITE_P(
        Blocks, RefusedBlockTest,
        testing::Values(
                RefusedBlock{"Empty", {}, -EMSGSIZE},
                RefusedBlock{"OneByteShort", withBlockSize(kConfigBlockSize - 1), -EMSGSIZE},
                RefusedBlock{"OneByteLong", withBlockSize(kConfigBlockSize + 1), -EMSGSIZE},
                RefusedBlock{"WrongMagic", changed(defaultsBlock(), 0, 'X'), -EBADMSG},
                RefusedBlock{"WrongVersion", changed(defaultsBlock(), 4, 2), -EPROTO},
                RefusedBlock{"WrongCount", changed(defaultsBlock(), 6, kParameterCount - 1),
                             -EPROTO},
                RefusedBlock{"ValueChangedAfterTheChecksum",
                             flipped(defaultsBlock(), 8 + 4 * kTouchThreshold), -EBADMSG},
                RefusedBlock{"WrongChecksum", flipped(defaultsBlock(), kConfigBlockChecksumOffset),
                             -EBADMSG},
                RefusedBlock{"RowsAboveRange", sealedWith({{kRows, 65}}), -ERANGE},
                RefusedBlock{"ColumnsBelowRange", sealedWith({{kColumns, 3}}), -ERANGE},
                RefusedBlock{"ReportRateZero", sealedWith({{kReportRateHz, 0}}), -ERANGE},
                RefusedBlock{"ReleaseAboveTouch", sealedWith({{kReleaseThreshold, 201}}), -EINVAL},
                RefusedBlock{"EdgesSwallowThePanel",
                             sealedWith({{kRows, 8}, {kEdgeRejectNodes, 4}}), -EINVAL}),
        [](const testing::TestParamInfo<RefusedBlock>& info) { return info.param.name; });

}  // namespace
}  // namespace emulator
}  // namespace glintPad
