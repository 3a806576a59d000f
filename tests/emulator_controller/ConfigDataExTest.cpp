/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Configuration blocks by type: the log metadata that makes recordings self-describing, the
 * running and the factory parameter blocks, and unknown types.
 */

#include <limits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/controller/LogMetadata.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::getLe16;
using recordingformat::getLe32;

// A block getConfigDataEx answered, freed as the caller must.
struct Block {
    // The null and zero starting values let the destructor run on a block that was never filled,
    // as free does nothing with null.
    int result = 0;
    void* data = nullptr;
    unsigned long size = 0;
    ~Block() { free(data); }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(data); }
};

// Data and size are filled in place, so the memory lands in the caller's Block and is freed when
// that goes out of scope. The Block goes in by pointer because a copy would free the same memory a
// second time.
void fetch(EmulatedTouchController& controller, const std::string& type, Block* block) {
    block->result = controller.getConfigDataEx(type, block->data, block->size);
}

using ConfigDataExTest = ControllerTest;

// The test sets a panel of its own, then reads the metadata byte by byte at fixed offsets. Rows
// and columns get different values, 20 and 12, so a block with the two swapped fails at offsets 8
// and 10.
TEST_F(ConfigDataExTest, LogMetadataDescribesTheConfiguredPanel) {
    PanelConfig config = PanelConfig::defaults();
    config[kRows] = 20;
    config[kColumns] = 12;
    config[kReportRateHz] = 240;
    ASSERT_EQ(0, controller().setConfigParams(blockOf(config).data(), kConfigBlockSize));

    // Fetched only after setConfigParams, since the metadata describes the configuration that is
    // running at the time of the call.
    Block meta;
    fetch(controller(), "configuration:runtime:algologmeta", &meta);
    ASSERT_EQ(0, meta.result);
    // The size is asserted before any byte is read, so a short block ends the test here instead of
    // being read past its end.
    ASSERT_EQ(kLogMetadataSize, meta.size);
    const uint8_t* b = meta.bytes();
    EXPECT_EQ(0, memcmp(b, "LgMd", 4));
    EXPECT_EQ(1, getLe16(b + 4));
    EXPECT_EQ(kLogMetadataSize, getLe16(b + 6));
    EXPECT_EQ(20, getLe16(b + 8));
    EXPECT_EQ(12, getLe16(b + 10));
    EXPECT_EQ(kElementTypeUnsigned, b[12]);
    EXPECT_EQ(2, b[13]);
    EXPECT_EQ(kByteOrderLittleEndian, b[14]);
    EXPECT_EQ(240u, getLe32(b + 16));
    EXPECT_EQ(recordingformat::framePacketSize(20, 12), getLe32(b + 20));
    // The same field is held against two sources: the size the recording format computes for 20 by
    // 12 nodes, and the packet size the controller itself reports. A reader of recordings relies
    // on both being equal.
    EXPECT_EQ(controller().getPacketSize(), getLe32(b + 20));
    EXPECT_EQ(kFramePacketFormatVersion, getLe16(b + 24));
    EXPECT_EQ(recordingformat::kFrameNodesOffset, getLe16(b + 26));
    EXPECT_EQ(recordingformat::kTouchSlots, getLe16(b + 28));
    EXPECT_EQ(recordingformat::kTouchSlotSize, getLe16(b + 30));
    EXPECT_EQ(configChecksum(config), getLe32(b + 32));
    EXPECT_EQ(kConfigBlockVersion, getLe16(b + 36));
}

TEST_F(ConfigDataExTest, LogMetadataFollowsTheConfiguration) {
    // This block has to be fetched before the change below, as it is the one the later block is
    // compared with.
    Block before;
    fetch(controller(), kLogMetadataType, &before);
    PanelConfig config = PanelConfig::defaults();
    config[kNoiseLevel] = 30;
    ASSERT_EQ(0, controller().setConfigParams(blockOf(config).data(), kConfigBlockSize));
    Block after;
    fetch(controller(), kLogMetadataType, &after);
    // Both results are asserted before the bytes are touched, because a failed fetch can leave a
    // block's data null.
    ASSERT_EQ(0, before.result);
    ASSERT_EQ(0, after.result);
    // Same shape, another configuration: only the checksum tells them apart.
    EXPECT_EQ(0, memcmp(before.bytes(), after.bytes(), 32));
    // The checksum takes bytes 32 to 35, right after the 32 bytes compared above.
    EXPECT_NE(getLe32(before.bytes() + 32), getLe32(after.bytes() + 32));
    EXPECT_EQ(configChecksum(config), getLe32(after.bytes() + 32));
}

TEST_F(ConfigDataExTest, RuntimeParamsAreTheRunningBlock) {
    PanelConfig config = PanelConfig::defaults();
    config[kMaxTouches] = 5;
    ASSERT_EQ(0, controller().setConfigParams(blockOf(config).data(), kConfigBlockSize));
    Block block;
    fetch(controller(), kRuntimeParamsType, &block);
    ASSERT_EQ(0, block.result);
    ASSERT_EQ(kConfigBlockSize, block.size);
    // Comparing whole vectors covers every byte of the block, not just the parameter that was set.
    EXPECT_EQ(blockOf(config), std::vector<uint8_t>(block.bytes(), block.bytes() + block.size));
}

// The running configuration is moved to 5 touches first. The factory block must not follow that
// change, and writing it back must undo it. The final comparison covers both.
TEST_F(ConfigDataExTest, FactoryDefaultsCanBeWrittenBack) {
    PanelConfig config = PanelConfig::defaults();
    config[kMaxTouches] = 5;
    ASSERT_EQ(0, controller().setConfigParams(blockOf(config).data(), kConfigBlockSize));
    Block block;
    fetch(controller(), kFactoryDefaultsType, &block);
    ASSERT_EQ(0, block.result);
    ASSERT_EQ(0, controller().setConfigParams(block.data, block.size));
    EXPECT_TRUE(controller().config() == PanelConfig::defaults());
}

TEST_F(ConfigDataExTest, RecordingsDirectoryIsAnsweredAsAnAbsolutePath) {
    TempDir dir;
    // The recordings directory is a static setting that outlives this test, so the old value is
    // kept and put back straight after the fetch, before an assertion can leave the function
    // early.
    const std::string before = Settings::recordingsDir();
    // The added "/./" gives the answer something to resolve: for a directory /x, the setting is
    // /x/./ and the expected answer is /x.
    Settings::setRecordingsDir(dir.path() + "/./");
    Block block;
    fetch(controller(), kRecordingsDirType, &block);
    Settings::setRecordingsDir(before);
    ASSERT_EQ(0, block.result);
    char resolved[PATH_MAX];
    // The expected path goes through realpath as well, since the temporary directory may itself
    // lie behind a symbolic link.
    ASSERT_NE(nullptr, realpath(dir.path().c_str(), resolved));
    // The string is built from exactly size bytes, so a terminating NUL counted in the size would
    // make the comparison fail.
    EXPECT_EQ(std::string(resolved), std::string(block.bytes(), block.bytes() + block.size));
}

TEST_F(ConfigDataExTest, UnknownTypeAnswersNoBlock) {
    // Types are matched exactly: the empty string, a name one letter short, one in capitals and
    // one with a trailing space are each refused.
    for (const char* type :
         {"", "configuration:runtime:algologmet", "CONFIGURATION:RUNTIME:ALGOLOGMETA",
          "configuration:runtime:algologmeta "}) {
        // A new Block for each type starts from null and zero, so nothing from the previous pass
        // can reach the checks below.
        Block block;
        fetch(controller(), type, &block);
        EXPECT_EQ(-EOPNOTSUPP, block.result) << type;
        EXPECT_EQ(nullptr, block.data) << type;
        EXPECT_EQ(0u, block.size) << type;
    }
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
