/*
 * Copyright 2026 The PanelSquire Authors
 *
 * File recordings carry each frame's truth and the markers a client put in, in a dump file
 * and across a rolling log's segments; a live-only recording gets neither.
 */

#include <sys/mman.h>

#include <cerrno>
#include <cmath>

#include <recordingformat/RecordingReader.h>
#include <recordingformat/SharedRing.h>
#include "emulator/scenario/Scenario.h"
#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::AnnotatedFrame;
using recordingformat::readAnnotatedFrames;
using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;
using recordingformat::TruthKind;

// Runs each test with a script of two contacts, a finger and a palm, so the truth expected in a
// recording is known exactly.
class AnnotatedRecordingTest : public RecordingTest {
  protected:
    void SetUp() override {
        RecordingTest::SetUp();
        Script script;
        std::string why;
        ASSERT_EQ(0, parseScript(R"([{"type": "hold", "x": 2, "y": 3, "strength": 700},
                                     {"type": "palm", "x": 4.5, "y": 6, "ms": 0}])",
                                 &script, &why))
                << why;
        FrameEngine::instance().scenario().set(ScenarioKind::kScript, script, false,
                                               FrameEngine::instance().nextFrameNumber(), 2000);
    }
    // The scenario belongs to the shared engine, so the glide is set again; otherwise later tests
    // would still get the script's contacts.
    void TearDown() override {
        FrameEngine::instance().scenario().set(ScenarioKind::kGlide, Script(), false, 0, 120);
        RecordingTest::TearDown();
    }

    // Reads the files as one recording. The callback returns true for each frame so that reading
    // goes on to the end.
    std::vector<AnnotatedFrame> readBack(const std::vector<std::string>& files) {
        std::vector<AnnotatedFrame> frames;
        EXPECT_EQ(0, readAnnotatedFrames(files, [&](const AnnotatedFrame& f) {
                      frames.push_back(f);
                      return true;
                  }));
        return frames;
    }
};

TEST_F(AnnotatedRecordingTest, EveryFrameHasItsTruthAndMarkersStandBeforeTheirFrame) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "truth.rec"), 0);
    ASSERT_EQ(start(logger), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 10; }));
    // A marker stands before the next frame made after it. Two calls may straddle a frame, so
    // each marker is checked against the frames made before it was put, not the other's.
    const uint64_t markedFrom = FrameEngine::instance().nextFrameNumber();
    EXPECT_EQ(FrameEngine::instance().mark("first"), 1);
    EXPECT_EQ(FrameEngine::instance().mark("second"), 1);
    const uint64_t markedAfter = FrameEngine::instance().nextFrameNumber();
    // Frames made after the markers, not frames written: the writer writes in batches.
    ASSERT_TRUE(waitFor([&] { return FrameEngine::instance().nextFrameNumber() >= markedAfter + 20; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    // The file is read only after stop and release, since frames written in batches may not have
    // reached it earlier.
    ASSERT_EQ(logger.release(), 0);

    const std::vector<AnnotatedFrame> frames = readBack({path("truth.rec")});
    // At least 10 frames were written before the markers and at least 20 more were made after
    // them.
    ASSERT_GE(frames.size(), 30u);
    std::vector<std::string> texts;
    for (const AnnotatedFrame& f : frames) {
        ASSERT_TRUE(f.hasTruth) << "frame " << f.frame.header.number;
        // An ASSERT, because the contacts are indexed below.
        ASSERT_EQ(f.truth.contacts.size(), 2u);
        const auto& hold = f.truth.contacts[0];
        EXPECT_EQ(hold.id, kScriptFirstId);
        EXPECT_EQ(hold.kind, TruthKind::kFinger);
        // Positions are stored in 1/256 of the script's unit: x 2 becomes 512, and the palm's 4.5
        // becomes 4 * 256 + 128 = 1152.
        EXPECT_EQ(hold.x, 2 * 256);
        EXPECT_EQ(hold.y, 3 * 256);
        EXPECT_EQ(hold.strength, 700);
        EXPECT_EQ(hold.spread, std::lround(kFingerSigma * 256)) << "a fingertip's default spread";
        const auto& palm = f.truth.contacts[1];
        EXPECT_EQ(palm.kind, TruthKind::kPalm);
        EXPECT_EQ(palm.x, 4 * 256 + 128);
        // The script gives the palm no spread, so this is the default: 3 units, stored as 768.
        EXPECT_EQ(palm.spread, 3 * 256);
        for (const auto& m : f.markers) {
            EXPECT_EQ(m.frameNumber, f.frame.header.number);
            EXPECT_GE(m.frameNumber, markedFrom);
            EXPECT_LE(m.frameNumber, markedAfter) << "a marker waits for no more than one frame";
            // Texts are gathered over all frames, so the check below holds whether the two markers
            // share a frame or stand before neighbouring ones.
            texts.push_back(m.text);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"})) << "each once, in order";
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path("truth.rec"), &s), 0);
    // The summary goes over the same file and must agree: one truth packet for each frame, both
    // markers, and no packet of a kind it does not know.
    EXPECT_EQ(s.truthPackets, s.frames);
    EXPECT_EQ(s.markers.size(), 2u);
    EXPECT_EQ(s.unknownPackets, 0u);
}

TEST_F(AnnotatedRecordingTest, SegmentsOfARollingLogKeepEachFrameWithItsTruth) {
    // The limit, 24576 bytes, is for the log as a whole: the sizes of all segments are added up
    // and compared with it.
    const uint64_t limit = 24 * 1024;
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_ROLLING_LOG, "roll.rec", limit), 0);
    ASSERT_EQ(start(logger), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 40; }));
    ASSERT_EQ(FrameEngine::instance().mark("rolled"), 1);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 80; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    ASSERT_EQ(logger.release(), 0);

    std::vector<std::string> segments;
    uint64_t bytes = 0;
    // Every file in the directory counts as a segment, so nothing else may be written there during
    // this test.
    for (const std::string& name : listDirectory(mDir)) {
        segments.push_back(path(name));
        struct stat st;
        ASSERT_EQ(0, stat(path(name).c_str(), &st));
        bytes += uint64_t(st.st_size);
    }
    // With a single segment the checks below would prove nothing about rotation.
    ASSERT_GT(segments.size(), 1u) << "the log rotated";
    EXPECT_LE(bytes, limit);
    for (const std::string& segment : segments) {
        // Each segment is read on its own. Reading them together could hide a frame whose truth
        // had ended up in the neighbouring segment.
        for (const AnnotatedFrame& f : readBack({segment})) {
            // A frame without nodes is not required to have truth.
            if (f.frame.nodes.empty()) continue;
            EXPECT_TRUE(f.hasTruth) << segment << " frame " << f.frame.header.number;
        }
    }
}

TEST_F(AnnotatedRecordingTest, ALiveOnlyRecordingGetsNoMarker) {
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_LIVE, ""), 0);
    const size_t ringSize = 64 * 1024;
    void* region =
            mmap(nullptr, ringSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not with null.
    ASSERT_NE(region, MAP_FAILED);
    // The ring's header is written before the logger is handed the region.
    recordingformat::initSharedRingHeader(region, ringSize);
    ASSERT_EQ(logger.setBuffer(region), 0);
    ASSERT_EQ(start(logger), 0);
    // A recording is running, but it is live only, so mark finds none that takes markers and
    // answers -ENOENT instead of a count.
    EXPECT_EQ(FrameEngine::instance().mark("lost"), -ENOENT);
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    ASSERT_EQ(logger.release(), 0);
    // The region is unmapped last, after stop and release, because the logger was given this
    // memory to use as its buffer.
    munmap(region, ringSize);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
