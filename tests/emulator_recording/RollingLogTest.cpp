/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Output 2: the rolling log stays within its size, keeps the newest frames, and every
 * segment it leaves is a recording of its own.
 */

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include <recordingformat/RecordingReader.h>
#include <recordingformat/SharedRing.h>
#include "emulator/recording/RollingLog.h"
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::initSharedRingHeader;
using recordingformat::RecordingSummary;
using recordingformat::SharedRingReader;
using recordingformat::summarizeRecording;

class RollingLogTest : public RecordingTest {
  protected:
    uint64_t bytesOnDisk() const {
        uint64_t total = 0;
        for (const std::string& name : listDirectory(mDir)) {
            struct stat st;
            if (stat(path(name).c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
        }
        return total;
    }
};

TEST_F(RollingLogTest, StaysWithinItsSizeUnderHeavyTrafficAndKeepsTheNewestFrames) {
    PanelGeometry g = FrameEngine::instance().geometry();
    g.reportRateHz = 20000;
    FrameEngine::instance().setGeometry(g);
    const uint64_t limit = 40 * 1024;
    const uint64_t frameSize = FrameEngine::instance().framePacketSize();

    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_ROLLING_LOG, "roll.rec", limit), 0);
    // The ring sees every frame too: its newest is the recording's last.
    const size_t ringSize = 64 * 1024;
    void* region =
            mmap(nullptr, ringSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    initSharedRingHeader(region, ringSize);
    ASSERT_EQ(logger.setBuffer(region), 0);
    ASSERT_EQ(start(logger), 0);
    // Many times the limit goes through, so the log rotates again and again.
    uint64_t maxSeen = 0;
    ASSERT_TRUE(waitFor([&] {
        maxSeen = std::max(maxSeen, bytesOnDisk());
        return framesWritten(logger) * frameSize > 10 * limit;
    }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    const RecordingTally tally = logger.impl()->tally();
    ASSERT_EQ(logger.release(), 0);
    std::vector<uint8_t> lastFrame;
    SharedRingReader ring(region);
    ASSERT_EQ(ring.read(ring.published(), &lastFrame), 0);
    ASSERT_EQ(logger.setBuffer(nullptr), 0);
    munmap(region, ringSize);
    EXPECT_LE(maxSeen, limit);
    EXPECT_LE(bytesOnDisk(), limit);

    const std::vector<std::string> segments = listDirectory(mDir);
    ASSERT_GE(segments.size(), 2u);
    ASSERT_LE(segments.size(), RollingLog::kMaxSegments);
    uint64_t previousLast = 0;
    uint64_t framesKept = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        RecordingSummary s;
        ASSERT_EQ(summarizeRecording(path(segments[i]), &s), 0) << segments[i];
        EXPECT_EQ(s.configuration, mConfig) << segments[i];
        EXPECT_GT(s.frames, 0u) << segments[i];
        EXPECT_EQ(s.frameSize, frameSize);
        EXPECT_EQ(s.missingFrames, s.droppedReported) << segments[i];
        if (i > 0) {
            EXPECT_GT(s.firstFrame, previousLast) << "segments are in order";
        }
        previousLast = s.lastFrame;
        framesKept += s.frames;
        // Only the newest ends the recording.
        EXPECT_EQ(s.hasEnd, i + 1 == segments.size()) << segments[i];
        if (s.hasEnd) {
            EXPECT_EQ(lastFramePacket(path(segments[i])), lastFrame) << "the newest file ends with the last frame";
            EXPECT_EQ(s.end.framesWritten, tally.framesWritten);
            EXPECT_EQ(s.end.framesDropped, tally.framesDropped);
        }
    }
    EXPECT_LT(framesKept, tally.framesWritten);  // the oldest went
}

TEST_F(RollingLogTest, SizeTooSmallForTheHeadAndOneFrameIsRefused) {
    const unsigned long frameSize = FrameEngine::instance().framePacketSize();
    DataLogger logger;
    EXPECT_EQ(prepare(logger, DataLogger::OUTPUT_ROLLING_LOG, "tiny.rec",
                      mConfig.size() + frameSize + recordingformat::kEndPacketSize - 1),
              -EFBIG);
    logger.release();

    // Exactly room for one: each new frame replaces the single segment.
    DataLogger exact;
    ASSERT_EQ(prepare(exact, DataLogger::OUTPUT_ROLLING_LOG, "one.rec",
                      mConfig.size() + frameSize + recordingformat::kEndPacketSize),
              0);
    ASSERT_EQ(start(exact), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(exact) >= 20; }));
    exact.release();
    std::vector<std::string> left;
    for (const std::string& name : listDirectory(mDir)) {
        if (name.compare(0, 8, "one.rec.") == 0) left.push_back(name);
    }
    ASSERT_EQ(left.size(), 1u);
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path(left[0]), &s), 0);
    EXPECT_EQ(s.configuration, mConfig);
    EXPECT_EQ(s.frames, 1u);
    EXPECT_TRUE(s.hasEnd);
}

// An earlier rolling log of the name may have rotated its first segments away: whatever
// segment it left, a new one of that name is refused and the segment stays as it was.
TEST_F(RollingLogTest, NameWhoseEarlierLogLeftOnlyLaterSegmentsIsRefused) {
    const unsigned long frameSize = FrameEngine::instance().framePacketSize();
    const uint64_t oneFrame = mConfig.size() + frameSize + recordingformat::kEndPacketSize;
    DataLogger earlier;
    ASSERT_EQ(prepare(earlier, DataLogger::OUTPUT_ROLLING_LOG, "rotated.rec", oneFrame), 0);
    ASSERT_EQ(start(earlier), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(earlier) >= 10; }));
    earlier.release();
    // Each frame replaced the one segment: only a later one is left.
    const std::vector<std::string> left = listDirectory(mDir);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_NE(left[0], "rotated.rec.000001");
    struct stat before;
    ASSERT_EQ(stat(path(left[0]).c_str(), &before), 0);

    DataLogger again;
    EXPECT_EQ(prepare(again, DataLogger::OUTPUT_ROLLING_LOG, "rotated.rec", 1 << 20), -EEXIST);
    again.release();
    EXPECT_EQ(listDirectory(mDir), left);
    struct stat after;
    ASSERT_EQ(stat(path(left[0]).c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
