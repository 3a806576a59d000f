/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Re-runs and sweeps on raw recordings built in memory, started from a fresh pipeline state:
 * what a changed parameter does to the touches, refusals by name, and a sweep that gives the
 * same points for any number of jobs.
 */

#include <gtest/gtest.h>
#include <touchpipeline/PipelineState.h>
#include <tuning/TuningAnalysis.h>

#include "tests/tuning/AnalysisFixture.h"

namespace tuning_test {
namespace {

// Runs recorded raw frames through the pipeline again under changed parameters and checks the
// resulting touches, scores and refusals. tappedRecording supplies the input: it attaches this
// configuration and a fresh pipeline state, then stores the touches of its own run as the recorded
// ones, so an unchanged retune must reproduce them. The sweep tests use the same recordings over
// parameter grids, and expectSamePoints compares two results exactly. Rows, columns and noise
// level here match the sketch, and the touch threshold of 200 lies well below the taps of 400.
const tuning::Parameters kRecordedConfiguration = {
        {"rows", 8},
        {"columns", 8},
        {"reportRateHz", 120},
        {"touchThreshold", 200},
        {"releaseThreshold", 150},
        {"noiseLevel", 8},
        {"maxTouches", 10},
        {"scanFrequencyKhz", 200},
        {"baselineFilterWeight", 16},
        {"edgeRejectNodes", 1},
        {"palmRejectionArea", 12},
        {"noiseSeed", 1},
};

// Three taps of 400 counts on a quiet raw panel, its touch slots those of its own
// configuration's run, as the controller would have reported them.
tuning::Recording tappedRecording() {
    PanelSketch sketch;
    sketch.rows = 8;
    sketch.columns = 8;
    sketch.frames = 300;
    // Slots at the exact planted positions would not match what the pipeline reports, so they stay
    // off and are filled in from the re-run below.
    sketch.slots = false;
    sketch.touches = {{1, 3, 3, 400, 40, 70}, {2, 5, 4, 400, 120, 150}, {3, 2, 5, 400, 200, 230}};
    tuning::Recording recording = makeRecording(sketch);
    recording.parameters = kRecordedConfiguration;
    touchpipeline::StatePacketFields fields;
    fields.state = touchpipeline::initialState(8, 8);
    // Replaces the empty state left by makeRecording, which retune refuses. The state must have
    // the shape of the sketch, 8 by 8.
    recording.pipelineStates = {touchpipeline::encodeStatePacket(fields)};
    tuning::TouchTrack own;
    std::string why;
    // ASSERT_TRUE returns without a value, so it cannot be used in a function that returns a
    // Recording. A failure here is recorded and the function goes on.
    EXPECT_TRUE(tuning::rerun(recording, recording.parameters, &own, &why)) << why;
    // Must come after the re-run. The bound is the track's own length, so a track left empty by a
    // failed run copies nothing.
    for (size_t f = 0; f < own.size(); ++f) recording.frames[f].touches = own[f];
    return recording;
}

TEST(RerunTest, OwnConfigurationChangesNothingAndAThresholdAboveTheTapsMissesThem) {
    const tuning::Recording recording = tappedRecording();
    tuning::RetuneResult same;
    std::string why;
    // No changes means the recorded configuration itself, the reference case for the runs below.
    ASSERT_TRUE(tuning::retune(recording, {}, &same, &why)) << why;
    EXPECT_TRUE(same.ownRunMatchesRecording);
    EXPECT_TRUE(same.difference.differingFrames.empty());
    EXPECT_EQ(3u, same.newScore.detected);
    EXPECT_EQ(0u, same.newScore.missed);
    EXPECT_EQ(0u, same.newScore.ghosts);

    tuning::RetuneResult high;
    // Both thresholds change together because release may not exceed touch. At 600 the taps fall
    // short by 200 counts, or 25 sigma, so noise cannot carry them over.
    ASSERT_TRUE(tuning::retune(recording, {{"touchThreshold", 600}, {"releaseThreshold", 400}},
                               &high, &why))
            << why;
    // The changes are laid over a copy: the new configuration shows 600 while the recorded one
    // keeps its 200.
    EXPECT_EQ(600, high.newConfiguration.at("touchThreshold"));
    EXPECT_EQ(200, high.recordedConfiguration.at("touchThreshold"));
    EXPECT_EQ(3u, high.newScore.missed);
    EXPECT_EQ(0u, high.recordedScore.missed);
    EXPECT_EQ(3u, high.difference.lost);
    EXPECT_FALSE(high.difference.differingFrames.empty());
    // With truth present, misses is the count of missed strokes in the new run, here the three
    // taps.
    double misses = 0;
    ASSERT_TRUE(tuning::requirementFigure(high, "misses", &misses, &why)) << why;
    EXPECT_EQ(3.0, misses);
}

TEST(RerunTest, RefusesWhatARerunCannotDoByName) {
    const tuning::Recording recording = tappedRecording();
    tuning::RetuneResult result;
    // Covers parameters fixed at recording time, a value out of range, an unknown name and
    // clashing thresholds. In the clash of 150 against 100 the user gave just the 100, so the
    // message must say that 150 is the recording's.
    struct Case {
        tuning::Parameters changes;
        const char* says;
    } cases[] = {
            {{{"noiseLevel", 4}}, "noiseLevel shapes the raw data"},
            {{{"rows", 16}}, "rows shapes the raw data"},
            {{{"scanFrequencyKhz", 250}}, "scanFrequencyKhz shapes"},
            {{{"touchThreshold", 5000}}, "touchThreshold 5000 is outside 20..4000"},
            {{{"fingerSize", 3}}, "no parameter fingerSize"},
            {{{"touchThreshold", 100}},
             "releaseThreshold exceeds touchThreshold: 150 (the recording's) against 100; "
             "change both"},
            {{{"touchThreshold", 300}, {"releaseThreshold", 320}},
             "releaseThreshold exceeds touchThreshold: 320 against 300; change both"},
    };
    for (const Case& c : cases) {
        // A fresh string per case keeps an earlier message from satisfying a later check.
        std::string why;
        EXPECT_FALSE(tuning::retune(recording, c.changes, &result, &why)) << c.says;
        EXPECT_NE(std::string::npos, why.find(c.says)) << why;
    }

    // The copy keeps its parameters and pipeline state, so the data kind is the sole reason left
    // to refuse it.
    tuning::Recording delta = recording;
    delta.kind = recordingformat::DataKind::kDelta;
    std::string why;
    EXPECT_FALSE(tuning::retune(delta, {}, &result, &why));
    EXPECT_NE(std::string::npos, why.find("only raw frames can be re-run")) << why;

    tuning::Recording stateless = recording;
    // One entry remains, but it is empty; having an entry is not enough for a re-run.
    stateless.pipelineStates = {{}};
    EXPECT_FALSE(tuning::retune(stateless, {}, &result, &why));
    EXPECT_NE(std::string::npos, why.find("no pipeline state")) << why;
}

void expectSamePoints(const tuning::SweepResult& a, const tuning::SweepResult& b) {
    // Guards the indexing below. A failed ASSERT leaves this helper but not the calling test,
    // which carries on.
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t i = 0; i < a.points.size(); ++i) {
        const tuning::SweepPoint& x = a.points[i];
        const tuning::SweepPoint& y = b.points[i];
        EXPECT_EQ(x.values, y.values) << i;
        EXPECT_EQ(x.ok, y.ok) << i;
        EXPECT_EQ(x.misses, y.misses) << i;
        EXPECT_EQ(x.ghosts, y.ghosts) << i;
        EXPECT_EQ(x.idSwitches, y.idSwitches) << i;
        // Floating-point means are compared for exact equality, so adding up the same values in an
        // order that depends on the jobs could fail here.
        EXPECT_EQ(x.latencyMeanFrames, y.latencyMeanFrames) << i;
        EXPECT_EQ(x.positionErrorMean, y.positionErrorMean) << i;
        EXPECT_EQ(x.differingFrames, y.differingFrames) << i;
    }
    EXPECT_EQ(a.best, b.best);
    EXPECT_EQ(a.framesRerun, b.framesRerun);
}

TEST(SweepTest, FindsTheThresholdsThatDetectEveryTapTheSameForAnyNumberOfJobs) {
    const std::vector<tuning::Recording> recordings = {tappedRecording(), tappedRecording()};
    // Ten touch thresholds times two release thresholds make the 20 points. The pair 150 and 150
    // is valid, since release may equal touch.
    const std::vector<tuning::SweepAxis> axes = {{"touchThreshold", 150, 600, 50},
                                                 {"releaseThreshold", 100, 150, 50}};
    tuning::SweepResult one;
    tuning::SweepResult many;
    std::string why;
    ASSERT_TRUE(tuning::sweep(recordings, axes, 1, nullptr, nullptr, &one, &why)) << why;
    ASSERT_TRUE(tuning::sweep(recordings, axes, 4, nullptr, nullptr, &many, &why)) << why;
    expectSamePoints(one, many);

    ASSERT_EQ(20u, one.points.size());
    // Twenty points, two recordings and 300 frames each: 12000 frames.
    EXPECT_EQ(20u * 2 * 300, one.framesRerun);
    for (const tuning::SweepPoint& p : one.points) {
        ASSERT_TRUE(p.ok) << p.why;
        // A threshold of 400 equals the strength of the taps, so noise decides whether they are
        // detected, and neither branch checks it. Six misses are three taps in each of two
        // recordings.
        const int64_t threshold = p.values.at("touchThreshold");
        // Taps of 400 counts, on noise of sigma 8, reach a threshold up to 350 and never 450.
        if (threshold <= 350) {
            EXPECT_EQ(0u, p.misses) << threshold;
        } else if (threshold >= 450) {
            EXPECT_EQ(6u, p.misses) << threshold;
        }
    }
    // Comes before the index is used, as best has a meaning just when hasBest is set.
    ASSERT_TRUE(one.hasBest);
    EXPECT_EQ(0u, one.points[one.best].misses);
    EXPECT_EQ(0u, one.points[one.best].ghosts);
}

TEST(SweepTest, RefusesAFixedParameterAGridTooLargeAndARecordingThatCannotBeRerun) {
    const std::vector<tuning::Recording> recordings = {tappedRecording()};
    tuning::SweepResult result;
    std::string why;
    EXPECT_FALSE(tuning::sweep(recordings, {{"noiseSeed", 1, 4, 1}}, 1, nullptr, nullptr, &result,
                               &why));
    EXPECT_NE(std::string::npos, why.find("noiseSeed shapes the raw data")) << why;
    // The ranges hold 3981, 10 and 5 values, or 199050 points. The touch threshold stays within
    // its limits of 20 to 4000, so the refusal comes from the size of the grid.
    EXPECT_FALSE(tuning::sweep(recordings,
                               {{"touchThreshold", 20, 4000, 1},
                                {"maxTouches", 1, 10, 1},
                                {"edgeRejectNodes", 0, 4, 1}},
                               1, nullptr, nullptr, &result, &why));
    EXPECT_NE(std::string::npos, why.find("more than")) << why;
    tuning::Recording delta = recordings.front();
    delta.kind = recordingformat::DataKind::kDelta;
    EXPECT_FALSE(tuning::sweep({delta}, {{"touchThreshold", 200, 300, 50}}, 1, nullptr, nullptr,
                               &result, &why));
    EXPECT_NE(std::string::npos, why.find("only raw frames")) << why;
}

// What a caller that runs each (recording, point) pair apart gathers must be what sweep()
// gives: a recording without truth among them, and points a recording refuses.
TEST(SweepTest, ItsPiecesRunApartGiveWhatSweepGives) {
    tuning::Recording untruthful = tappedRecording();
    untruthful.hasTruth = false;
    // Truth keeps one entry per frame, now empty, so its length still agrees with the frames.
    untruthful.truth.assign(untruthful.frames.size(), {});
    const std::vector<tuning::Recording> recordings = {tappedRecording(), untruthful};
    // 100 is below the recorded releaseThreshold of 150: refused by each recording.
    const std::vector<tuning::SweepAxis> axes = {{"touchThreshold", 100, 500, 100},
                                                 {"maxTouches", 1, 2, 1}};
    tuning::SweepResult whole;
    std::string why;
    ASSERT_TRUE(tuning::sweep(recordings, axes, 2, nullptr, nullptr, &whole, &why)) << why;

    tuning::SweepResult pieces;
    std::vector<tuning::Parameters> grid;
    ASSERT_TRUE(tuning::sweepGrid(axes, &grid, &why)) << why;
    // Checks each recording against the axes first, as the shares below are computed without a
    // reason string to report.
    for (const tuning::Recording& r : recordings) ASSERT_TRUE(tuning::sweepFits(r, axes, &why));
    for (const tuning::Parameters& values : grid) {
        std::vector<tuning::SweepShare> shares;
        // Shares are gathered in the order in which sweep was given the recordings, which matters
        // because the combined means are compared exactly.
        for (const tuning::Recording& r : recordings)
            shares.push_back(tuning::sweepShare(r, values));
        // Starts at zero for each point, so the sum below adds the frames of that point alone.
        uint64_t frames = 0;
        pieces.points.push_back(tuning::combineShares(values, shares, &frames));
        pieces.framesRerun += frames;
    }
    pieces.hasBest = tuning::bestPoint(pieces.points, false, &pieces.best);
    // Refused points are compared as well, and the frame totals must agree, so both ways have to
    // count the frames of a refused point alike.
    expectSamePoints(whole, pieces);
    // Five thresholds times two touch limits. The two points with threshold 100 are refused within
    // the result, while the sweep as a whole succeeds.
    ASSERT_EQ(10u, pieces.points.size());
    EXPECT_FALSE(pieces.points[0].ok);
    EXPECT_NE(std::string::npos, pieces.points[0].why.find("releaseThreshold exceeds")) << why;
    EXPECT_TRUE(pieces.points[2].ok);

    // The second axis repeats a name with another range, which would give one parameter two values
    // in a single point.
    EXPECT_FALSE(
            tuning::sweepGrid({{"maxTouches", 1, 2, 1}, {"maxTouches", 1, 3, 1}}, &grid, &why));
    EXPECT_NE(std::string::npos, why.find("maxTouches is swept twice")) << why;
    EXPECT_FALSE(tuning::sweepFits(recordings[0], {{"noiseLevel", 1, 2, 1}}, &why));
    EXPECT_NE(std::string::npos, why.find("noiseLevel shapes the raw data")) << why;
}

}  // namespace
}  // namespace tuning_test
