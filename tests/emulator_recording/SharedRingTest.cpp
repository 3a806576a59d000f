/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Output 1 and the shared ring: a reader in another process follows the frames by their
 * sequence numbers; regions without a valid header are ignored.
 */

#include <sys/mman.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <recordingformat/RecordingReader.h>
#include <recordingformat/SharedRing.h>
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::decodeFrameHeader;
using recordingformat::FrameHeader;
using recordingformat::getLe32;
using recordingformat::initSharedRingHeader;
using recordingformat::putLe32;
using recordingformat::putLe64;
using recordingformat::RecordingSummary;
using recordingformat::SharedRingReader;
using recordingformat::summarizeRecording;

// Used both for the mapping and for the size stated in its header; the refusal cases below change
// only the stated size.
constexpr size_t kRegionSize = 256 * 1024;

// A shared anonymous mapping, as the client's memfd arrives in the service.
class SharedRegion {
  public:
    explicit SharedRegion(size_t size) : mSize(size) {
        // MAP_SHARED keeps the pages common to parent and child after a fork, so the child sees
        // what the logger writes. Anonymous memory starts out zeroed.
        mAddress = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    }
    ~SharedRegion() {
        // A failed mapping is left alone; tests that care compare get() with MAP_FAILED.
        if (mAddress != MAP_FAILED) munmap(mAddress, mSize);
    }
    void* get() const { return mAddress; }
    uint8_t* bytes() const { return static_cast<uint8_t*>(mAddress); }

  private:
    void* mAddress;
    size_t mSize;
};

// Reads frames 1..count in order from another process; exits 0 when each was seen with
// consecutive sequence and frame numbers, 1 on an overrun or a gap, 2 on a timeout.
[[noreturn]] void readInChild(const void* region, uint64_t count) {
    SharedRingReader reader(region);
    std::vector<uint8_t> packet;
    uint64_t previousFrame = 0;
    // One deadline covers the whole run, and it is looked at only while waiting for a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (uint64_t sequence = 1; sequence <= count;) {
        int result = reader.read(sequence, &packet);
        // Not published yet: ask again for the same sequence number. There is no sleep between
        // tries, which keeps the reader close behind the writer.
        if (result == -EAGAIN) {
            if (std::chrono::steady_clock::now() > deadline) _exit(2);
            continue;
        }
        if (result != 0) _exit(1);
        FrameHeader frame;
        if (!decodeFrameHeader(packet.data(), packet.size(), &frame)) _exit(1);
        // 0 stands for no frame seen yet, so the first frame may carry any number and only later
        // ones must follow on.
        if (previousFrame != 0 && frame.number != previousFrame + 1) _exit(1);
        previousFrame = frame.number;
        ++sequence;
    }
    _exit(0);
}

using SharedRingTest = RecordingTest;

TEST_F(SharedRingTest, ReaderInAnotherProcessSeesConsecutiveSequenceNumbers) {
    SharedRegion region(kRegionSize);
    ASSERT_NE(region.get(), MAP_FAILED);
    // The header has to be in place before the fork, as the child starts reading the region at
    // once.
    initSharedRingHeader(region.get(), kRegionSize);
    const uint64_t frames = 300;

    // Fork before any thread runs here; the child only reads the mapping.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // readInChild() never returns, so the child runs none of the test below.
    if (child == 0) readInChild(region.get(), frames);

    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_LIVE, ""), 0);
    EXPECT_EQ(logger.impl()->currentFile(), "");
    ASSERT_EQ(logger.setBuffer(region.get()), 0);
    ASSERT_EQ(start(logger), 0);
    SharedRingReader reader(region.get());
    // Not an ASSERT: even after a timeout the test goes on to stop the logger and reap the child.
    EXPECT_TRUE(waitFor([&] { return reader.published() >= frames; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    // Taken after the stop, when the count no longer moves, so that it can be compared with the
    // logger's tally.
    const uint64_t published = reader.published();
    logger.release();

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(getLe32(region.bytes() + recordingformat::ring::kVersionOffset),
              recordingformat::ring::kVersion);
    EXPECT_EQ(logger.impl()->tally().framesWritten, published);
    EXPECT_TRUE(listDirectory(mDir).empty()) << "live only writes no file";
}

// Sequence numbers start at 1, so once more frames than slots are published, the first has been
// overwritten. The reader must report that instead of handing back a newer frame as number 1.
TEST_F(SharedRingTest, OverrunIsDetectedByTheReader) {
    SharedRegion region(kRegionSize);
    initSharedRingHeader(region.get(), kRegionSize);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_LIVE, ""), 0);
    ASSERT_EQ(logger.setBuffer(region.get()), 0);
    ASSERT_EQ(start(logger), 0);
    SharedRingReader reader(region.get());
    ASSERT_TRUE(waitFor([&] { return reader.published() > 0; }));
    // Read only after a frame is published: until then the slots are not laid out and the count is
    // 0.
    const uint32_t slots = getLe32(region.bytes() + recordingformat::ring::kSlotCountOffset);
    ASSERT_GT(slots, 0u);
    // With 8 slots, for example, this waits for at least 10 frames, by which time sequence 1 has
    // lost its slot.
    ASSERT_TRUE(waitFor([&] { return reader.published() > slots + 1; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);

    std::vector<uint8_t> packet;
    EXPECT_EQ(reader.read(1, &packet), -EOVERFLOW);
    // The logger is stopped, so the newest number stays the newest: it can be read, and the one
    // after it is not there yet.
    EXPECT_EQ(reader.read(reader.published(), &packet), 0);
    EXPECT_EQ(reader.read(reader.published() + 1, &packet), -EAGAIN);
    logger.release();
}

TEST_F(SharedRingTest, RegionWithoutAValidHeaderIsIgnoredAndNeverWritten) {
    SharedRegion region(kRegionSize);
    SharedRegion good(kRegionSize);
    initSharedRingHeader(good.get(), kRegionSize);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_LIVE, ""), 0);
    // Accepted first, so that the refusals below also show that a failed handover drops the
    // earlier region.
    ASSERT_EQ(logger.setBuffer(good.get()), 0);

    struct Case {
        const char* what;
        uint32_t magic;
        uint64_t size;
        int expected;
    } cases[] = {
            {"no magic", 0, kRegionSize, -EINVAL},
            {"larger than the mapping", recordingformat::ring::kMagic, kRegionSize + 4096, -EFAULT},
            {"smaller than the header", recordingformat::ring::kMagic, 16, -EFAULT},
            {"no room for a slot", recordingformat::ring::kMagic,
             recordingformat::ring::kHeaderSize + 8, -ENOSPC},
    };
    for (const Case& c : cases) {
        // Clears what the previous case wrote, so each header holds only its own magic and size.
        memset(region.get(), 0, kRegionSize);
        putLe32(region.bytes() + recordingformat::ring::kMagicOffset, c.magic);
        putLe64(region.bytes() + recordingformat::ring::kRegionSizeOffset, c.size);
        EXPECT_EQ(logger.setBuffer(region.get()), c.expected) << c.what;
    }
    // The header itself is filled in, but the memory is not a shared mapping. It has no room for a
    // slot either, yet the answer expected is -EFAULT, not -ENOSPC.
    alignas(8) uint8_t onStack[recordingformat::ring::kHeaderSize] = {};
    initSharedRingHeader(onStack, sizeof(onStack));
    EXPECT_EQ(logger.setBuffer(onStack), -EFAULT) << "private memory";

    // The earlier, good region is not written after a new one was handed over either.
    const uint64_t before = FrameEngine::instance().stats().framesProduced;
    ASSERT_EQ(start(logger), 0);
    // Waits on the engine's count of frames produced, because this logger has no region to write
    // to and its own count must stay 0.
    ASSERT_TRUE(
            waitFor([&] { return FrameEngine::instance().stats().framesProduced > before + 20; }));
    EXPECT_EQ(framesWritten(logger), 0u);
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    logger.release();
    // Starts past the header, which the test wrote itself. ASSERT stops at the first changed byte
    // instead of reporting thousands.
    for (size_t i = recordingformat::ring::kHeaderSize; i < kRegionSize; ++i) {
        ASSERT_EQ(region.bytes()[i], 0) << i;
    }
    EXPECT_EQ(SharedRingReader(good.get()).published(), 0u);
}

// The service hands the region over under its lock: that costs the header only, however
// large the region, and its slots are laid out by the first frame.
TEST_F(SharedRingTest, HandingOverALargeRegionTouchesOnlyItsHeader) {
    const size_t size = size_t(64) << 20;
    SharedRegion region(size);
    ASSERT_NE(region.get(), MAP_FAILED);
    initSharedRingHeader(region.get(), size);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_LIVE, ""), 0);
    ASSERT_EQ(logger.setBuffer(region.get()), 0);

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // mincore() fills in one byte per page, whose lowest bit says whether the page is in memory.
    // With 4096 byte pages, 64 MiB gives 16384 entries.
    std::vector<unsigned char> resident(size / page);
    ASSERT_EQ(mincore(region.get(), size, resident.data()), 0);
    size_t touched = 0;
    // Entry 0 is left out: that page was written when the header was set up.
    for (size_t i = 1; i < resident.size(); ++i) touched += resident[i] & 1;
    EXPECT_EQ(touched, 0u) << "pages past the header were written";
    EXPECT_EQ(getLe32(region.bytes() + recordingformat::ring::kSlotCountOffset), 0u);

    ASSERT_EQ(start(logger), 0);
    SharedRingReader reader(region.get());
    EXPECT_TRUE(waitFor([&] { return reader.published() > 0; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    logger.release();
    // The same word was 0 after the handover; the first frame has now laid out the slots.
    EXPECT_GT(getLe32(region.bytes() + recordingformat::ring::kSlotCountOffset), 0u);
}

TEST_F(SharedRingTest, DumpFileRecordingAlsoFillsTheRing) {
    SharedRegion region(kRegionSize);
    initSharedRingHeader(region.get(), kRegionSize);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "both.rec"), 0);
    ASSERT_EQ(logger.setBuffer(region.get()), 0);
    ASSERT_EQ(start(logger), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 10; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    // Finish the recording before reading it back. The region belongs to the test, so the ring can
    // still be read afterwards.
    logger.release();

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("both.rec"), &s), 0);
    SharedRingReader reader(region.get());
    // Each frame in the file took one sequence number, starting at 1, so the newest number equals
    // the frame count.
    EXPECT_EQ(reader.published(), s.frames);
    std::vector<uint8_t> packet;
    ASSERT_EQ(reader.read(reader.published(), &packet), 0);
    // Compared byte for byte: ring and file must hold the same packet, not merely the same frame
    // number.
    EXPECT_EQ(packet, lastFramePacket(path("both.rec")));
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
