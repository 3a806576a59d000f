/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Stopping and destroying loggers while frames flow, and a slow logger beside a fast one.
 */

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <recordingformat/RecordingReader.h>
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

// Runs several loggers against the one FrameEngine and checks that stopping, destroying or
// blocking one of them leaves its file consistent and the others recording. Each test prepares
// loggers through the fixture, starts them, waits on the engine's or the logger's counters, and
// reads the files back with summarizeRecording once they are closed. The first two tests keep
// mWitness recording, so the engine's frame count goes on rising after the logger under test has
// left.
class ConcurrencyTest : public RecordingTest {
  protected:
    // A recording that runs through the whole test, so frames keep flowing.
    void startWitness() {
        ASSERT_EQ(prepare(mWitness, DataLogger::OUTPUT_LIVE, ""), 0);
        ASSERT_EQ(start(mWitness), 0);
    }
    void TearDown() override {
        // A member outlives TearDown, so without this call the witness would still be attached
        // while the base fixture takes its set-up apart.
        mWitness.release();
        RecordingTest::TearDown();
    }

    // Waits until the producer has made `frames` more frames.
    static bool waitForMoreFrames(uint64_t frames) {
        // The target is relative to the count at the call: at 120 frames made, asking for 10 waits
        // for 130. The count belongs to the engine, so it shows that time has passed, not that a
        // given logger got those frames.
        const uint64_t target = FrameEngine::instance().stats().framesProduced + frames;
        return waitFor([&] { return FrameEngine::instance().stats().framesProduced >= target; });
    }

    // Asks the file system rather than the logger, so a late write shows even if the logger's own
    // counter misses it. Gives -1 when stat fails.
    static off_t fileSize(const std::string& file) {
        struct stat st;
        return stat(file.c_str(), &st) == 0 ? st.st_size : -1;
    }

    // Counts as one recording in the engine, which is why the destruction test expects 2 with its
    // own logger and 1 without.
    DataLogger mWitness;
};

TEST_F(ConcurrencyTest, StopWhileFramesFlowNeverWritesAfterItReturns) {
    startWitness();
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    // An ASSERT in a thread's lambda would only leave that lambda, so the threads count their
    // failures here and the main thread checks the sum after joining.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run; everything
        // taken by reference lives until the joins.
        threads.emplace_back([&, t] {
            DataLogger logger;
            for (int round = 0; round < kRounds; ++round) {
                const std::string name = "t" + std::to_string(t) + "-" + std::to_string(round);
                // The chain stops at the first step that fails, so stop is reached only after at
                // least three frames are in the file.
                if (prepare(logger, DataLogger::OUTPUT_DUMP_FILE, name) != 0 ||
                    start(logger) != 0 || !waitFor([&] { return framesWritten(logger) >= 3; }) ||
                    FrameEngine::instance().stop(&logger) != 0) {
                    ++failures;
                    return;
                }
                const uint64_t written = framesWritten(logger);
                const off_t size = fileSize(path(name));
                if (!waitForMoreFrames(10)) ++failures;
                // Compared before release, so that nothing done to close the file can pass for a
                // late frame.
                if (framesWritten(logger) != written || fileSize(path(name)) != size) ++failures;
                logger.release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);

    for (int t = 0; t < kThreads; ++t) {
        for (int round = 0; round < kRounds; ++round) {
            RecordingSummary s;
            const std::string name = "t" + std::to_string(t) + "-" + std::to_string(round);
            ASSERT_EQ(summarizeRecording(path(name), &s), 0) << name;
            // Drops are allowed here, but each gap in the frame numbers must be matched by drops
            // the file itself reports.
            EXPECT_EQ(s.missingFrames, s.droppedReported) << name;
            EXPECT_EQ(s.frames, s.end.framesWritten) << name;
        }
    }
}

TEST_F(ConcurrencyTest, DestroyingALoggerTheControllerStillHoldsDetachesItFirst) {
    startWitness();
    const int kRounds = 10;
    for (int i = 0; i < kRounds; ++i) {
        auto logger = std::make_unique<DataLogger>();
        const std::string name = "held-" + std::to_string(i) + ".rec";
        ASSERT_EQ(prepare(*logger, DataLogger::OUTPUT_DUMP_FILE, name), 0);
        ASSERT_EQ(start(*logger), 0);
        ASSERT_TRUE(waitFor([&] { return framesWritten(*logger) >= 2; }));
        ASSERT_EQ(FrameEngine::instance().recordingCount(), 2u);
        logger.reset();  // no stop first
        // The engine must have let go of the pointer by the time the destructor returns. The five
        // frames awaited next give the producer the chance to touch the dead logger if it had not.
        EXPECT_EQ(FrameEngine::instance().recordingCount(), 1u);
        ASSERT_TRUE(waitForMoreFrames(5));
    }
    for (int i = 0; i < kRounds; ++i) {
        RecordingSummary s;
        ASSERT_EQ(summarizeRecording(path("held-" + std::to_string(i) + ".rec"), &s), 0);
        EXPECT_TRUE(s.hasEnd) << i;  // closed properly by the destructor
    }
}

TEST_F(ConcurrencyTest, SlowLoggerDropsAndCountsWithoutStallingTheOthers) {
    PanelGeometry g = FrameEngine::instance().geometry();
    // Frames of 128 by 128 nodes at a high rate fill the blocked logger's queue quickly, so drops
    // come soon.
    g.rows = 128;
    g.columns = 128;
    g.reportRateHz = 2000;
    FrameEngine::instance().setGeometry(g);

    DataLogger slow;
    DataLogger fast;
    ASSERT_EQ(prepare(slow, DataLogger::OUTPUT_DUMP_FILE, "slow.rec"), 0);
    ASSERT_EQ(prepare(fast, DataLogger::OUTPUT_DUMP_FILE, "fast.rec"), 0);
    std::mutex stall;
    // The hook only passes through the mutex, so the slow logger is held back just while the test
    // itself owns `stall`.
    HookedOutput::wrap(slow, [&stall] { std::lock_guard<std::mutex> waited(stall); });
    {
        // The slow logger's writer blocks on its file as on a disk that does not keep up.
        std::lock_guard<std::mutex> stuck(stall);
        ASSERT_EQ(start(slow), 0);
        ASSERT_EQ(start(fast), 0);
        ASSERT_TRUE(waitFor([&] { return slow.impl()->tally().framesDropped > 0; }));
        // Measured with the slow writer still blocked: 50 more frames in the fast file show that
        // the producer does not wait for the slow one.
        const uint64_t fastBefore = framesWritten(fast);
        EXPECT_TRUE(waitFor([&] { return framesWritten(fast) >= fastBefore + 50; }));
    }
    // Only a frame queued after the drops shows them as a gap: wait until the writer is past
    // everything that was queued before them.
    const uint64_t pastTheQueue = framesWritten(slow) + slow.impl()->queueCapacity + 1;
    ASSERT_TRUE(waitFor([&] { return framesWritten(slow) > pastTheQueue; }));
    ASSERT_EQ(FrameEngine::instance().stop(&slow), 0);
    ASSERT_EQ(FrameEngine::instance().stop(&fast), 0);
    const RecordingTally tally = slow.impl()->tally();
    slow.release();
    fast.release();

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("slow.rec"), &s), 0);
    EXPECT_GT(s.missingFrames, 0u);
    EXPECT_EQ(s.missingFrames, s.droppedReported) << "every gap is accounted for";
    ASSERT_TRUE(s.hasEnd);
    EXPECT_EQ(s.end.framesDropped, tally.framesDropped);
    // Drops can outnumber the gaps: if frame 500 is the last one written and 501 to 503 are
    // dropped, three drops are counted but no later frame reveals a gap.
    EXPECT_GE(s.end.framesDropped, s.missingFrames);
    EXPECT_EQ(s.end.framesWritten, s.frames);

    RecordingSummary f;
    ASSERT_EQ(summarizeRecording(path("fast.rec"), &f), 0);
    EXPECT_EQ(f.missingFrames, f.droppedReported);
    EXPECT_GT(f.frames, s.frames);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
