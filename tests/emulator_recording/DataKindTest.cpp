/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Raw, baseline and delta recordings of the same frames: each says its kind, deltas are raw
 * minus baseline node for node, and a held touch stays a positive delta.
 */

#include <recordingformat/RecordingReader.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "tests/emulator_recording/RecordingFixture.h"

namespace glintPad {
namespace emulator {
namespace testing {
namespace {

using recordingformat::DataKind;
using recordingformat::Frame;

using DataKindTest = RecordingTest;

// Records the same frames as raw counts, baseline and delta, and checks the arithmetic between
// them and the behaviour of the baseline. The loggers write separate files, which are stopped
// before framesOf loads each into a map keyed by frame number, so that frames can be matched
// across files. The second test reads a single delta file in one pass and averages the quiet
// nodes. Scenario and injected touches live in the shared engine, so the first test puts them back
// after recording.
constexpr uint16_t kTouchColumn = 2;
constexpr uint16_t kTouchRow = 3;

// A read failure is recorded as a test failure and whatever was read so far is returned. If a
// number occurred twice, the later frame would replace the earlier one.
std::map<uint64_t, Frame> framesOf(const std::string& path) {
    std::map<uint64_t, Frame> frames;
    EXPECT_EQ(recordingformat::readFrames({path},
                                          [&](const Frame& f) {
                                              frames[f.header.number] = f;
                                              return true;
                                          }),
              0);
    return frames;
}

TEST_F(DataKindTest, EveryKindComesFromTheSameRawFrames) {
    // Only the held touch: a gliding finger could merge with it.
    FrameEngine::instance().scenario().set(ScenarioKind::kQuiet, Script(), false, 0, 1);
    FrameEngine::instance().injectTouch(kTouchColumn, kTouchRow);
    // Raw comes first, so loggers[0], the one waited on below, is the raw recording.
    const DataKind kinds[] = {DataKind::kRaw, DataKind::kBaseline, DataKind::kDelta};
    DataLogger loggers[3];
    for (int i = 0; i < 3; ++i) {
        const std::string name = recordingformat::dataKindName(kinds[i]) + std::string(".rec");
        ASSERT_EQ(prepare(loggers[i], DataLogger::OUTPUT_DUMP_FILE, name), 0);
        // The loggers start one after another, and stop likewise, so their files need not begin or
        // end at the same frame number.
        ASSERT_EQ(FrameEngine::instance().start(&loggers[i], kinds[i]), 0);
    }
    ASSERT_TRUE(waitFor([&] { return framesWritten(loggers[0]) >= 200; }));
    for (DataLogger& logger : loggers) ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);
    // The engine outlives the test: a touch left behind, or the quiet scenario, would carry over
    // into the next test in this process.
    FrameEngine::instance().clearTouches();
    FrameEngine::instance().scenario().set(ScenarioKind::kGlide, Script(), false, 0, 1);

    const std::map<uint64_t, Frame> raw = framesOf(path("raw.rec"));
    const std::map<uint64_t, Frame> baseline = framesOf(path("baseline.rec"));
    const std::map<uint64_t, Frame> delta = framesOf(path("delta.rec"));
    size_t compared = 0;
    for (const auto& [number, d] : delta) {
        EXPECT_EQ(d.header.kind, DataKind::kDelta);
        // A node can read below its baseline, so deltas need signed values while raw counts and
        // baselines do not.
        EXPECT_TRUE(d.header.nodesSigned);
        const auto r = raw.find(number);
        const auto b = baseline.find(number);
        // Only frames present in all three files can be compared. If raw began at frame 10 and
        // delta at 12, frames 10 and 11 have no counterpart.
        if (r == raw.end() || b == baseline.end()) continue;
        EXPECT_EQ(r->second.header.kind, DataKind::kRaw);
        EXPECT_FALSE(r->second.header.nodesSigned);
        EXPECT_EQ(b->second.header.kind, DataKind::kBaseline);
        EXPECT_FALSE(b->second.header.nodesSigned);
        EXPECT_EQ(d.touches.size(), r->second.touches.size());
        for (size_t i = 0; i < d.nodes.size(); ++i) {
            ASSERT_EQ(d.nodes[i], r->second.nodes[i] - b->second.nodes[i])
                    << "frame " << number << " node " << i;
        }
        // Nodes are stored row by row: on the fixture's six columns, row 3 and column 2 give 3 * 6
        // + 2 = 20.
        const size_t touched = size_t(kTouchRow) * d.header.columns + kTouchColumn;
        EXPECT_GT(d.nodes[touched], 500) << "frame " << number;
        EXPECT_LT(b->second.nodes[touched], r->second.nodes[touched] - 500)
                << "the held touch stays out of the baseline";
        const auto& touches = r->second.touches;
        // Touch positions count 256 steps per node, so the held touch is expected at x 512, y 768,
        // within an eighth of a node. Its place in the list is not assumed.
        EXPECT_TRUE(std::any_of(touches.begin(), touches.end(), [](const auto& t) {
            return std::abs(t.x - kTouchColumn * 256) < 32 && std::abs(t.y - kTouchRow * 256) < 32;
        })) << "the pipeline finds the held touch, frame "
            << number;
        ++compared;
    }
    // Without this the test would pass on files that share no frame at all, since the loop skips
    // those silently.
    EXPECT_GE(compared, 100u);
}

TEST_F(DataKindTest, UntouchedNodesSettleNearZeroDelta) {
    PanelGeometry g = FrameEngine::instance().geometry();
    // Only the filter weight and the noise change; the rest of the geometry is kept by editing a
    // copy. Both are set before the recording starts.
    g.baselineFilterWeight = 64;
    g.noiseLevel = 40;
    FrameEngine::instance().setGeometry(g);
    DataLogger logger;
    ASSERT_EQ(prepare(logger, DataLogger::OUTPUT_DUMP_FILE, "delta.rec"), 0);
    ASSERT_EQ(FrameEngine::instance().start(&logger, DataKind::kDelta), 0);
    ASSERT_TRUE(waitFor([&] { return framesWritten(logger) >= 300; }));
    ASSERT_EQ(FrameEngine::instance().stop(&logger), 0);

    // The baseline, calibrated on the untouched panel, follows each node's offset, so the
    // nodes that no blob covers read deltas around zero.
    size_t seen = 0;
    double sum = 0;
    uint64_t count = 0;
    ASSERT_EQ(recordingformat::readFrames({path("delta.rec")},
                                          [&](const Frame& f) {
                                              // Leaves out the first 99 frames, so that the mean
                                              // is taken once the baseline has had time to settle.
                                              if (++seen < 100) return true;
                                              for (int32_t value : f.nodes) {
                                                  // Values of 100 or more in either direction are
                                                  // taken as covered by a blob and left out. What
                                                  // remains keeps its sign, so noise of +30 and -30
                                                  // cancels and only a lasting bias shifts the mean.
                                                  if (std::abs(value) >= 100) continue;
                                                  sum += value;
                                                  ++count;
                                              }
                                              return true;
                                          }),
              0);
    EXPECT_GE(seen, 300u);
    // Has to be an ASSERT, as the next line divides by the count.
    ASSERT_GT(count, 0u);
    EXPECT_LT(std::abs(sum / double(count)), 5.0);
}

}  // namespace
}  // namespace testing
}  // namespace emulator
}  // namespace glintPad
