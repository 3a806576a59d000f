/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Each parameter's effect on detected touches, on synthetic frames.
 */

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "PipelineFixture.h"

namespace touchpipeline {
namespace {

// Feeds synthetic frames to a pipeline and checks the touches, rejections, baseline and delta that
// come back. Where calibration and stored state are not the subject, a Bench pairs a panel with a
// pipeline and runs the opening calibration, so a test's first step() already meets a seeded
// baseline. Panel and pipeline both carry state from frame to frame: the order of steps within a
// test matters, and tables of cases build a new Bench for each row. Blobs centred on a node
// without noise peak there at exactly their strength, which lets thresholds be tested to the
// count.
constexpr uint16_t kRows = 16;
// Differs from kRows, so that swapped dimensions make another shape, though one with the same 192
// nodes.
constexpr uint16_t kColumns = 12;

// The configuration must have the panel's shape. Otherwise every frame would be refused with the
// calibration count unchanged, and settle() in the constructor would never end.
struct Bench {
    explicit Bench(PipelineConfig config) : pipeline(config) { settle(&pipeline, &panel); }
    // The temporary panel only lends its shape; the frames come from the member.
    Bench() : Bench(configFor(SyntheticPanel(kRows, kColumns))) {}

    // The qualified name is needed: inside the class, step alone finds this member and not the
    // fixture's function.
    FrameResult step(const std::vector<Blob>& blobs, int32_t noise = 0) {
        return touchpipeline::step(&pipeline, &panel, blobs, noise);
    }

    SyntheticPanel panel{kRows, kColumns};
    TouchPipeline pipeline;
};

PipelineConfig defaults() {
    return configFor(SyntheticPanel(kRows, kColumns));
}

// A finger lies on the panel during the whole calibration and is lifted for the first frame after
// it, which shows what went into the baseline.
TEST(TouchPipelineTest, CalibrationSeedsTheBaselineFromTheFirstFramesAndReportsNothing) {
    SyntheticPanel panel(kRows, kColumns);
    TouchPipeline pipeline(defaults());
    for (int i = 0; i < kCalibrationFrames; ++i) {
        const FrameResult r = step(&pipeline, &panel, {{5, 8, 900}});
        EXPECT_TRUE(r.calibrating);
        EXPECT_EQ(0, r.touchCount) << "a calibration frame reports no touch";
    }
    const FrameResult first = step(&pipeline, &panel, {});
    EXPECT_FALSE(first.calibrating);
    // The finger lay on the panel throughout: it is in the baseline, the rest reads flat.
    const std::vector<uint16_t> raw = panel.frame({});
    EXPECT_EQ(3000 + (0 * 37) % 400, pipeline.baseline()[0]);
    // Lifting the finger leaves about -900 at its node. The limit of -800 allows for the baseline
    // already moving towards the lower reading in that frame.
    EXPECT_LT(pipeline.delta()[8 * kColumns + 5], -800);
    EXPECT_EQ(0, pipeline.delta()[0]);
}

// Shows first that the pipeline does not recover by itself, then that calibrate() helps. Without
// the first half the test would pass even if calibrate() did nothing of use.
TEST(TouchPipelineTest, CalibrateReseedsSoThatAShiftedPanelDetectsTouchesAgain) {
    Bench bench;
    ASSERT_EQ(1, bench.step({{5, 8, 400}}).touchCount);
    // A jump of every offset past the hold stays in the delta: one panel-wide blob, a palm.
    bench.panel.shiftOffsets(300);
    for (int i = 0; i < 50; ++i) bench.step({});
    // The finger now stands on a blob that spans the panel and is rejected along with it.
    FrameResult stuck = bench.step({{5, 8, 400}});
    EXPECT_EQ(0, stuck.touchCount);
    EXPECT_EQ(1, stuck.palmRejections);

    bench.pipeline.calibrate();
    // calibrate() sets the count at once; the frames that follow work it off.
    EXPECT_EQ(kCalibrationFrames, bench.pipeline.state().calibrationFramesLeft);
    for (int i = 0; i < kCalibrationFrames; ++i) EXPECT_TRUE(bench.step({}).calibrating);
    const FrameResult after = bench.step({{5, 8, 400}});
    EXPECT_EQ(1, after.touchCount);
    EXPECT_EQ(0, after.palmRejections);
    // Exactly the blob's strength, so the new baseline took in the whole shift of 300 and nothing
    // else.
    EXPECT_EQ(400, after.touches[0].strength);
}

// The threshold is inclusive: 199 gives no touch, 200 gives one. A tap of 180 would be enough to
// hold a touch but not to start one.
TEST(TouchPipelineTest, TouchThresholdDecidesWhetherATapIsDetected) {
    struct Case {
        double strength;
        uint16_t touches;
    } cases[] = {{140, 0}, {180, 0}, {199, 0}, {200, 1}, {250, 1}, {3000, 1}};
    for (const Case& c : cases) {
        Bench bench;
        const FrameResult r = bench.step({{5, 8, c.strength}});
        EXPECT_EQ(c.touches, r.touchCount) << "strength " << c.strength;
        if (r.touchCount == 1) {
            EXPECT_EQ(uint16_t(c.strength), r.touches[0].strength);
        }
    }
}

// Three levels in turn: 400 starts the touch, 180 holds it under the same id, 149 ends it, one
// count below the release threshold.
TEST(TouchPipelineTest, AHeldTouchStaysDownUntilItsPeakFallsBelowReleaseThreshold) {
    Bench bench;
    const FrameResult down = bench.step({{5, 8, 400}});
    ASSERT_EQ(1, down.touchCount);
    const uint16_t id = down.touches[0].id;
    // Between the thresholds, and long enough that a touch fading into the baseline would end.
    for (int i = 0; i < 300; ++i) {
        const FrameResult r = bench.step({{5, 8, 180}});
        ASSERT_EQ(1, r.touchCount) << "frame " << i;
        EXPECT_EQ(id, r.touches[0].id);
        EXPECT_EQ(180, r.touches[0].strength) << "the held peak does not fade, frame " << i;
    }
    EXPECT_EQ(0, bench.step({{5, 8, 149}}).touchCount);
    // Once ended, the same level does not bring it back: a new touch needs touchThreshold.
    EXPECT_EQ(0, bench.step({{5, 8, 180}}).touchCount);
}

// At sigma 0.8 the four direct neighbours get 600 * exp(-1 / 1.28), about 275, and the diagonal
// ones about 126, below the release level of 150: five nodes with the peak. Area 5 therefore
// rejects the blob and 6 does not. At sigma 2.0 about 37 nodes count, between the areas 12 and 64.
// Area 0 turns the rejection off.
TEST(TouchPipelineTest, PalmRejectionAreaRejectsBlobsThatReachIt) {
    // A narrow blob of 600 covers 5 nodes above releaseThreshold, a wide one far more.
    struct Case {
        double sigma;
        uint32_t palmArea;
        uint16_t touches;
        uint16_t palms;
    } cases[] = {{0.8, 6, 1, 0}, {0.8, 5, 0, 1}, {2.0, 12, 0, 1}, {2.0, 64, 1, 0}, {2.0, 0, 1, 0}};
    for (const Case& c : cases) {
        PipelineConfig config = defaults();
        config.palmRejectionArea = c.palmArea;
        Bench bench(config);
        const FrameResult r = bench.step({{5, 8, 600, c.sigma}});
        EXPECT_EQ(c.touches, r.touchCount) << "sigma " << c.sigma << " area " << c.palmArea;
        EXPECT_EQ(c.palms, r.palmRejections) << "sigma " << c.sigma << " area " << c.palmArea;
    }
}

TEST(TouchPipelineTest, APalmBesideAFingerTakesOnlyItsOwnBlob) {
    Bench bench;
    const FrameResult r = bench.step({{2, 3, 500}, {7, 11, 900, 2.5}});
    ASSERT_EQ(1, r.touchCount);
    EXPECT_EQ(1, r.palmRejections);
    // At the finger's peak the palm adds under one count (900 * exp(-89 / 12.5) is about 0.7), but
    // a little more on the side that faces it. The tolerance of 4/256 node leaves room for that
    // pull.
    EXPECT_NEAR(2 * 256, r.touches[0].x, 4);
    EXPECT_NEAR(3 * 256, r.touches[0].y, 4);
}

TEST(TouchPipelineTest, FingersSideBySideAreNoPalm) {
    // Their blobs merge into one of about twice a finger's area, with a peak each.
    Bench bench;
    // The second finger lies halfway between rows 8 and 9, so no node gets its full 900; each of
    // the two gets about 740 of it and still has to yield one peak, not two.
    const FrameResult r = bench.step({{4, 6, 900}, {4, 8.5, 900}, {7, 7, 900}});
    EXPECT_EQ(0, r.palmRejections);
    EXPECT_EQ(3, r.touchCount);
}

// The blobs are given neither in rising nor in falling order of strength, so keeping simply the
// first ones found would fail the smaller limits.
TEST(TouchPipelineTest, MaxTouchesKeepsTheStrongest) {
    struct Case {
        uint32_t maxTouches;
        std::vector<uint16_t> strengths;  // reported, strongest first
    } cases[] = {{10, {900, 700, 500}}, {3, {900, 700, 500}}, {2, {900, 700}}, {1, {900}}};
    for (const Case& c : cases) {
        PipelineConfig config = defaults();
        config.maxTouches = c.maxTouches;
        Bench bench(config);
        const FrameResult r = bench.step({{3, 3, 500}, {8, 8, 900}, {4, 12, 700}});
        ASSERT_EQ(c.strengths.size(), r.touchCount) << "maxTouches " << c.maxTouches;
        std::vector<uint16_t> got;
        for (size_t i = 0; i < r.touchCount; ++i) got.push_back(r.touches[i].strength);
        // Sorting through reverse iterators puts the strongest first. The order in which touches
        // are reported is not part of this test.
        std::sort(got.rbegin(), got.rend());
        EXPECT_EQ(c.strengths, got) << "maxTouches " << c.maxTouches;
    }
}

// A peak is rejected when its column or row is among the outermost edge nodes on either side. With
// edge 2 and 12 columns that means columns 0, 1, 10 and 11, so 10 is rejected and 9 kept; with 16
// rows, 14 is rejected and 13 kept. Each side has a case just inside or outside the limit.
TEST(TouchPipelineTest, EdgeRejectNodesRejectsPeaksNearAnEdge) {
    struct Case {
        double x;
        double y;
        uint32_t edge;
        uint16_t touches;
    } cases[] = {
            {1, 8, 2, 0}, {1, 8, 1, 1},  {1, 8, 0, 1},   {0, 8, 1, 0},
            {0, 8, 0, 1}, {5, 14, 2, 0}, {5, 13, 2, 1},  {10, 8, 2, 0},
            {9, 8, 2, 1}, {5, 0, 1, 0},  {11, 15, 0, 1}, {11, 15, 1, 0},
    };
    for (const Case& c : cases) {
        PipelineConfig config = defaults();
        config.edgeRejectNodes = c.edge;
        Bench bench(config);
        const FrameResult r = bench.step({{c.x, c.y, 600}});
        EXPECT_EQ(c.touches, r.touchCount) << c.x << "," << c.y << " edge " << c.edge;
        // A rejected peak must be counted and not just vanish, so touches and rejections add up to
        // one.
        EXPECT_EQ(1 - c.touches, r.edgeRejections) << c.x << "," << c.y << " edge " << c.edge;
    }
}

// A configuration block from a file may hold any value, and setState() takes any baseline.
TEST(TouchPipelineTest, ValuesAtTheEndsOfTheirRangesGiveSoundResults) {
    {
        PipelineConfig config = defaults();
        // An edge as wide as the panel leaves no node inside. The larger values must act the same,
        // though sums with them can wrap: 8 + 0xFFFFFFFF is 7 in uint32_t, which would make a
        // rejected peak look acceptable.
        for (uint32_t edge : {uint32_t(kRows), 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            config.edgeRejectNodes = edge;
            Bench bench(config);
            const FrameResult r = bench.step({{6, 8, 600}});
            EXPECT_EQ(0, r.touchCount) << "edge " << edge;
            EXPECT_EQ(1, r.edgeRejections) << "edge " << edge;
        }
    }
    for (int32_t wild : {INT32_MAX, INT32_MIN, INT32_MIN + 1}) {
        SyntheticPanel panel(kRows, kColumns);
        PipelineState state = initialState(kRows, kColumns);
        for (int32_t& b : state.baseline) b = wild;
        // Marks the wild baseline as a finished one, so that the calibrate() below is what
        // replaces it and not a calibration the state came with.
        state.calibrationFramesLeft = 0;
        TouchPipeline pipeline(defaults(), state);
        ASSERT_TRUE(pipeline.valid());
        pipeline.calibrate();
        settle(&pipeline, &panel);
        // The calibration's first frame replaces the baseline whole: the panel reads flat.
        step(&pipeline, &panel, {});
        EXPECT_EQ(3000, pipeline.baseline()[0]) << "from " << wild;
        EXPECT_EQ(0, pipeline.delta()[0]) << "from " << wild;
        EXPECT_EQ(1, step(&pipeline, &panel, {{6, 8, 600}}).touchCount) << "from " << wild;
    }
}

// A blob centred on a node is symmetric around it, so (5, 7) must give exactly 1280 and 1792.
// Between nodes the tolerance of 48 is under a fifth of a node; in the corner, 96 is three
// eighths.
TEST(TouchPipelineTest, PositionIsTheSubNodeCentroidIn256thsOfANode) {
    struct Case {
        double x;
        double y;
        int tolerance;  // in 1/256 node
    } cases[] = {{5, 7, 0}, {5.5, 7.25, 48}, {3.3, 9.8, 48}, {0, 0, 96}};
    // At an edge half the blob is off the panel: the position is pulled in, but not far.
    for (const Case& c : cases) {
        PipelineConfig config = defaults();
        // The corner case peaks at node (0, 0), which any edge rejection would take away.
        config.edgeRejectNodes = 0;
        Bench bench(config);
        const FrameResult r = bench.step({{c.x, c.y, 800}});
        ASSERT_EQ(1, r.touchCount) << c.x << "," << c.y;
        EXPECT_NEAR(c.x * 256, r.touches[0].x, c.tolerance) << c.x << "," << c.y;
        EXPECT_NEAR(c.y * 256, r.touches[0].y, c.tolerance) << c.x << "," << c.y;
    }
}

// At weight 1 the lag tends to 256 counts and passes the touch threshold of 200 after roughly 390
// frames, well within the 2000. Weight 16 lags by 16 counts and weight 255 by about one, so
// neither ever gets near it.
TEST(TouchPipelineTest, ATooSlowBaselineTurnsDriftIntoAGhostTouch) {
    // One node's offset creeps up a count per frame; weight w lags it by 256/w counts.
    struct Case {
        uint32_t weight;
        bool ghost;
    } cases[] = {{1, true}, {16, false}, {255, false}};
    for (const Case& c : cases) {
        PipelineConfig config = defaults();
        config.baselineFilterWeight = c.weight;
        Bench bench(config);
        bool ghost = false;
        std::vector<uint16_t> raw;
        for (int i = 0; i < 2000 && !ghost; ++i) {
            raw = bench.panel.frame({});
            // Added to the finished frame because shiftOffsets() moves all nodes together, and
            // this drift has to stand out from its neighbours.
            raw[8 * kColumns + 5] = static_cast<uint16_t>(raw[8 * kColumns + 5] + i);
            FrameResult r;
            ASSERT_EQ(0, bench.pipeline.process(raw.data(), raw.size(), &r));
            ghost = r.touchCount > 0;
        }
        EXPECT_EQ(c.ghost, ghost) << "weight " << c.weight;
    }
}

// The counterpart to the upward jump above: a rise past the hold stays in the delta, as it could
// be a finger, while a fall is taken up by the baseline without a calibration.
TEST(TouchPipelineTest, ADropBelowTheBaselineIsFollowed) {
    Bench bench;
    bench.panel.shiftOffsets(-500);
    EXPECT_LT(bench.step({}).touchCount, 1);
    EXPECT_LT(bench.pipeline.delta()[0], -400);
    for (int i = 0; i < 200; ++i) bench.step({});
    for (int32_t d : bench.pipeline.delta()) ASSERT_LE(std::abs(d), 16);
    // A finger weaker than the drop is found again, so the baseline really came down to the new
    // level.
    EXPECT_EQ(1, bench.step({{5, 8, 300}}).touchCount);
}

// Holds to the count on every node only if baseline() and delta() belong to the same frame. A
// moving finger and noise bring touched, released and idle nodes into the check.
TEST(TouchPipelineTest, BaselineAndDeltaOfAFrameAddUpToItsRawCounts) {
    Bench bench;
    std::vector<uint16_t> raw;
    for (int i = 0; i < 30; ++i) {
        raw = bench.panel.frame({{5.0 + i * 0.1, 8, 700}}, 6);
        FrameResult r;
        ASSERT_EQ(0, bench.pipeline.process(raw.data(), raw.size(), &r));
        for (size_t n = 0; n < raw.size(); ++n) {
            ASSERT_EQ(raw[n], bench.pipeline.baseline()[n] + bench.pipeline.delta()[n]);
        }
    }
}

TEST(TouchPipelineTest, AStateTakenMidwayContinuesBitForBit) {
    SyntheticPanel panel(kRows, kColumns);
    std::vector<std::vector<uint16_t>> frames;
    // Drawn once up front: the panel's noise changes with each call to frame(), and both pipelines
    // must see the same frames.
    for (int i = 0; i < 80; ++i) {
        frames.push_back(
                panel.frame({{2 + i * 0.1, 4 + i * 0.05, 600}, {9 - i * 0.08, 12, 450}}, 9));
    }
    TouchPipeline whole(defaults());
    std::vector<FrameResult> expected(frames.size());
    PipelineState midway;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Copied before frame 40 is processed, so the resumed pipeline has to begin with that same
        // frame.
        if (i == 40) midway = whole.state();
        ASSERT_EQ(0, whole.process(frames[i].data(), frames[i].size(), &expected[i]));
    }
    // Makes sure there are touches to compare at the end, not two empty results that agree.
    ASSERT_GT(expected[79].touchCount, 0);

    TouchPipeline resumed(defaults(), midway);
    ASSERT_TRUE(resumed.valid());
    for (size_t i = 40; i < frames.size(); ++i) {
        FrameResult r;
        ASSERT_EQ(0, resumed.process(frames[i].data(), frames[i].size(), &r));
        ASSERT_EQ(expected[i].touchCount, r.touchCount) << "frame " << i;
        for (size_t t = 0; t < r.touchCount; ++t) {
            EXPECT_EQ(expected[i].touches[t].id, r.touches[t].id);
            EXPECT_EQ(expected[i].touches[t].x, r.touches[t].x);
            EXPECT_EQ(expected[i].touches[t].y, r.touches[t].y);
            EXPECT_EQ(expected[i].touches[t].strength, r.touches[t].strength);
        }
    }
    // Differences in baseline or ids may not have reached a touch yet; comparing the whole state
    // finds them.
    EXPECT_EQ(whole.state(), resumed.state());
}

// Besides the error codes, this checks that a refused frame is not counted as a calibration frame.
TEST(TouchPipelineTest, RefusesFramesAndStatesOfAnotherShape) {
    TouchPipeline pipeline(defaults());
    FrameResult r;
    std::vector<uint16_t> small(kRows * kColumns - 1, 3000);
    EXPECT_EQ(-EINVAL, pipeline.process(small.data(), small.size(), &r));
    EXPECT_EQ(kCalibrationFrames, pipeline.state().calibrationFramesLeft) << "nothing changed";

    // Swapped rows and columns give the same number of nodes, so comparing only the baseline's
    // length would let this through.
    EXPECT_EQ(-EINVAL, pipeline.setState(initialState(kColumns, kRows)));
    // The opposite case: rows and columns are right, but the baseline is one node short.
    PipelineState shortBaseline = initialState(kRows, kColumns);
    shortBaseline.baseline.pop_back();
    EXPECT_EQ(-EINVAL, pipeline.setState(shortBaseline));
    // A constructor has no return value for the error, so valid() reports it, and process() then
    // refuses even a frame of the right size.
    TouchPipeline wrong(defaults(), initialState(8, 8));
    EXPECT_FALSE(wrong.valid());
    std::vector<uint16_t> raw(kRows * kColumns, 3000);
    EXPECT_EQ(-EINVAL, wrong.process(raw.data(), raw.size(), &r));

    // The shape is fixed for a pipeline's lifetime; setConfig() changes the other parameters only,
    // and only to sound values.
    PipelineConfig other = defaults();
    other.rows = 20;
    EXPECT_EQ(-EINVAL, pipeline.setConfig(other));
    other = defaults();
    other.releaseThreshold = other.touchThreshold + 1;
    EXPECT_EQ(-EINVAL, pipeline.setConfig(other));
    other = defaults();
    other.touchThreshold = 300;
    EXPECT_EQ(0, pipeline.setConfig(other));
    EXPECT_EQ(300u, pipeline.config().touchThreshold);

    recordingformat::Frame delta;
    delta.header.rows = kRows;
    delta.header.columns = kColumns;
    delta.header.kind = recordingformat::DataKind::kDelta;
    delta.nodes.assign(kRows * kColumns, 0);
    EXPECT_EQ(-EINVAL, pipeline.process(delta, &r)) << "only raw frames can be re-run";
    // Nothing but the kind changes, so the kind alone was the reason for the refusal before.
    delta.header.kind = recordingformat::DataKind::kRaw;
    EXPECT_EQ(0, pipeline.process(delta, &r));
}

}  // namespace
}  // namespace touchpipeline
