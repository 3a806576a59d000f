/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reported touches scored against truth, and two runs' touches told apart, on hand-made
 * tracks where every figure is known.
 */

#include <gtest/gtest.h>
#include <tuning/TuningAnalysis.h>

#include "tests/tuning/AnalysisFixture.h"

namespace tuning_test {
namespace {

using tuning::TouchTrack;
using tuning::TruthKind;

class ScoringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PanelSketch sketch;
        sketch.frames = 100;
        sketch.slots = false;
        sketch.touches = {
                {1, 2, 3, 400, 10, 30},                    // found late, its id switches once
                {2, 4, 5, 400, 50, 60},                    // missed
                {3, 0, 4, 400, 40, 45},                    // missed at the edge
                {4, 3, 4, 900, 80, 90, TruthKind::kPalm},  // rejected
        };
        mRecording = makeRecording(sketch);
        mTrack.assign(100, {});
        for (size_t f = 12; f <= 30; ++f) {
            mTrack[f].push_back(slotAt(f < 20 ? 7 : 8, 2.5, 3));  // half a node off
        }
        for (size_t f = 70; f <= 72; ++f) mTrack[f].push_back(slotAt(9, 5, 1));  // a ghost
    }

    tuning::Recording mRecording;
    TouchTrack mTrack;
};

TEST_F(ScoringTest, CountsDetectedMissedGhostsLatencyErrorSwitchesAndRejections) {
    const tuning::TruthScore s = tuning::scoreAgainstTruth(mRecording, mTrack, 1);
    EXPECT_EQ(3u, s.strokes);
    EXPECT_EQ(1u, s.detected);
    EXPECT_EQ(2u, s.missed);
    EXPECT_EQ(1u, s.edgeRejected);
    EXPECT_EQ(1u, s.ghosts);
    EXPECT_EQ(1u, s.idSwitches);
    EXPECT_DOUBLE_EQ(2.0, s.latencyMeanFrames);
    EXPECT_EQ(2u, s.latencyMaxFrames);
    EXPECT_NEAR(0.5, s.positionErrorMean, 1e-9);
    EXPECT_NEAR(0.5, s.positionErrorP95, 1e-9);
    EXPECT_EQ(1u, s.palmStrokes);
    EXPECT_EQ(1u, s.palmRejected);

    // Without an edge band the edge stroke is a plain miss.
    EXPECT_EQ(0u, tuning::scoreAgainstTruth(mRecording, mTrack, 0).edgeRejected);
}

TEST_F(ScoringTest, AReportedPalmIsNoGhostButIsNotRejected) {
    for (size_t f = 80; f <= 90; ++f) mTrack[f].push_back(slotAt(11, 3, 4));
    const tuning::TruthScore s = tuning::scoreAgainstTruth(mRecording, mTrack, 1);
    EXPECT_EQ(0u, s.palmRejected);
    EXPECT_EQ(1u, s.ghosts);
}

TEST_F(ScoringTest, TracksDifferByTheFramesTheyDoNotShareAndTheTouchesOnlyOneHas) {
    EXPECT_TRUE(tuning::compareTracks(mRecording, mTrack, mTrack).differingFrames.empty());

    TouchTrack other = mTrack;
    for (size_t f = 70; f <= 72; ++f) other[f].clear();  // the ghost is gone
    other[40].push_back(slotAt(12, 1, 1));               // and a touch came
    const tuning::TrackDifference d = tuning::compareTracks(mRecording, mTrack, other);
    EXPECT_EQ(1u, d.gained);
    EXPECT_EQ(1u, d.lost);
    EXPECT_EQ((std::vector<uint64_t>{1040, 1070, 1071, 1072}), d.differingFrames);

    // A touch that moves a little is the same touch, in a frame that differs.
    other = mTrack;
    other[15][0].x += 64;
    const tuning::TrackDifference moved = tuning::compareTracks(mRecording, mTrack, other);
    EXPECT_EQ(0u, moved.gained);
    EXPECT_EQ(0u, moved.lost);
    EXPECT_EQ(std::vector<uint64_t>{1015}, moved.differingFrames);
}

}  // namespace
}  // namespace tuning_test
