/*
 * Copyright 2026 The PanelSquire Authors
 *
 * When a logger's frames move: into the shared ring at once, on the thread that offers them;
 * to the file in batches, woken for a batch or when the oldest frame has waited its time,
 * even when no further frame comes.
 */

#include <sys/mman.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <recordingformat/SharedRing.h>
#include "emulator/recording/FrameSynthesizer.h"
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::SharedRingReader;

class WriterWakeTest : public RecordingTest {
  protected:
    // Frames offered by the test itself, not by the engine's producer.
    FramePacket frame(uint64_t number) {
        FrameSynthesizer synthesizer(FrameEngine::instance().geometry());
        auto packet = std::make_shared<std::vector<uint8_t>>(synthesizer.packetSize());
        synthesizer.render(number, number * 1000, {}, packet->data());
        return packet;
    }
    size_t frameSize() { return FrameEngine::instance().framePacketSize(); }
};

TEST_F(WriterWakeTest, LiveFrameIsInTheRingWhenTheOfferReturns) {
    const size_t regionSize = 64 * 1024;
    void* region =
            mmap(nullptr, regionSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    recordingformat::initSharedRingHeader(region, regionSize);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_LIVE, ""), 0);
    ASSERT_EQ(logger.setBuffer(region), 0);
    ASSERT_EQ(logger.impl()->beginRecording(frameSize()), 0);

    SharedRingReader reader(region);
    for (uint64_t n = 1; n <= 3; ++n) {
        const FramePacket offered = frame(n);
        logger.impl()->offerFrame(offered, false);
        ASSERT_EQ(reader.published(), n) << "published on the offering thread, not later";
        std::vector<uint8_t> got;
        ASSERT_EQ(reader.read(n, &got), 0);
        EXPECT_EQ(got, *offered);
    }
    EXPECT_EQ(framesWritten(logger), 3u);
    logger.impl()->endRecording();
    logger.release();
    ASSERT_EQ(logger.setBuffer(nullptr), 0);
    munmap(region, regionSize);
}

TEST_F(WriterWakeTest, FramesReachTheFileInBatchesAndTheLastWithoutAnotherFrame) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "batched.rec"), 0);
    std::atomic<int> writes{0};
    HookedOutput::wrap(logger, [&writes] { ++writes; });
    ASSERT_EQ(logger.impl()->beginRecording(frameSize()), 0);

    // 60 frames at about 400 Hz: a writer woken for each would write 60 times.
    constexpr uint64_t kFrames = 60;
    for (uint64_t n = 1; n <= kFrames; ++n) {
        logger.impl()->offerFrame(frame(n), false);
        std::this_thread::sleep_for(std::chrono::microseconds(2500));
    }
    // No frame follows: the last ones are written all the same, before the recording ends.
    EXPECT_TRUE(waitFor([&] { return framesWritten(logger) == kFrames; }));
    EXPECT_LE(writes.load(), int(kFrames / 4));
    EXPECT_GE(writes.load(), 1);
    logger.impl()->endRecording();
    logger.release();

    recordingformat::RecordingSummary s;
    ASSERT_EQ(recordingformat::summarizeRecording(path("batched.rec"), &s), 0);
    EXPECT_EQ(s.frames, kFrames);
    EXPECT_EQ(s.missingFrames, 0u);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
