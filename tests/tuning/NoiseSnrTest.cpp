/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Noise, SNR and the threshold recommendation on panels whose noise and touches are known.
 */

#include <gtest/gtest.h>
#include <tuning/TuningAnalysis.h>

#include <cmath>

#include "tests/tuning/AnalysisFixture.h"

namespace tuning_test {
namespace {

using recordingformat::DataKind;
using tuning::QuietBasis;

// Checks noise, SNR and threshold figures against panels whose sigma and touches are planted, so
// the expected values follow from the sketch. measureNoise is tested alone first, then measureSnr,
// whose report also carries the noise figures and feeds recommendThresholds. Tolerances are
// several times the statistical error of the frame count, and the seed is fixed, so a failure
// points to changed arithmetic and not to an unlucky draw.
TEST(NoiseTest, MeasuresEachNodesSigmaAndFindsThePlantedNoisyNode) {
    PanelSketch sketch;
    sketch.frames = 2000;
    sketch.noisyNodes = {{19, 40.0}};
    const tuning::Recording recording = makeRecording(sketch);
    tuning::NoiseReport noise;
    std::string why;
    ASSERT_TRUE(tuning::measureNoise(recording, &noise, &why)) << why;
    EXPECT_EQ(2000u, noise.framesUsed);
    for (size_t i = 0; i < noise.nodes.size(); ++i) {
        if (i == 19) continue;
        // 2000 frames estimate a sigma to about 1.6%; 10% holds for every node of the panel.
        EXPECT_NEAR(8.0, noise.nodes[i].sigma, 0.8) << "node " << i;
        // The mean of 2000 frames at sigma 8 has an error of about 0.18, so 1.0 leaves ample room.
        EXPECT_NEAR(3000.0, noise.nodes[i].mean, 1.0) << "node " << i;
    }
    ASSERT_FALSE(noise.worstNodes.empty());
    EXPECT_EQ(19u, noise.worstNodes.front());
    EXPECT_NEAR(40.0, noise.worstSigma, 4.0);
    // The tolerance tells a median from a mean: one node at 40 among 47 at 8 would pull a mean to
    // about 8.67.
    EXPECT_NEAR(8.0, noise.medianSigma, 0.4);
    // Two thousand Gaussian samples typically span nearly seven sigma, so six is a cautious lower
    // bound.
    EXPECT_GT(noise.worstPeakToPeak, 6 * 40.0);
}

// Frames 100 to 199 are a hundred touched frames, and the guard takes three more on either side,
// which leaves 294. When the touch spans the whole recording no quiet frame remains, and the
// measurement falls back to the full 400.
TEST(NoiseTest, LeavesTouchedFramesOutByTruthThenBySlotsElseUsesEveryFrame) {
    struct Case {
        const char* name;
        bool truth;
        bool slots;
        size_t touchFrom;
        size_t touchTo;
        QuietBasis basis;
        size_t framesUsed;
    } cases[] = {
            // The guard leaves kQuietGuardFrames out on each side of a touch.
            {"truth", true, false, 100, 199, QuietBasis::kTruth, 400 - 100 - 6},
            {"slots", false, true, 100, 199, QuietBasis::kTouchSlots, 400 - 100 - 6},
            {"touched throughout", false, true, 0, 399, QuietBasis::kEveryFrame, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelSketch sketch;
        sketch.truth = c.truth;
        sketch.slots = c.slots;
        sketch.touches = {{1, 2, 3, 600, c.touchFrom, c.touchTo}};
        tuning::NoiseReport noise;
        std::string why;
        ASSERT_TRUE(tuning::measureNoise(makeRecording(sketch), &noise, &why)) << why;
        EXPECT_EQ(c.basis, noise.basis);
        EXPECT_EQ(c.framesUsed, noise.framesUsed);
        // Row 3, column 2 is the centre of the planted touch, node 20 on six columns.
        const double touchedSigma = noise.nodes[3 * sketch.columns + 2].sigma;
        if (c.basis == QuietBasis::kEveryFrame) {
            EXPECT_LT(touchedSigma, 2.0 * sketch.sigma);  // a steady touch adds no spread
        } else {
            // One touched frame slipping in among the 294 quiet ones would lift this sigma to
            // about 36, far outside the tolerance.
            EXPECT_NEAR(sketch.sigma, touchedSigma, 2.0);
        }
    }
}

TEST(SnrTest, ATouchsSnrIsItsStrengthOverTheNoise) {
    // Raw frames sit on an offset of 3000 and delta frames on zero. The same expectations for both
    // show that the offset does not leak into the peak.
    for (DataKind kind : {DataKind::kRaw, DataKind::kDelta}) {
        SCOPED_TRACE(recordingformat::dataKindName(kind));
        PanelSketch sketch;
        sketch.kind = kind;
        sketch.frames = 1200;
        sketch.touches = {{4, 2, 3, 400, 500, 600}};
        tuning::SnrReport snr;
        std::string why;
        ASSERT_TRUE(tuning::measureSnr(makeRecording(sketch), &snr, &why)) << why;
        ASSERT_EQ(1u, snr.touches.size());
        const tuning::TouchSignal& t = snr.touches.front();
        EXPECT_EQ(4u, t.id);
        EXPECT_TRUE(t.fromTruth);
        EXPECT_EQ(3u, t.row);
        EXPECT_EQ(2u, t.column);
        // Planted first and last frames are indices, while the report gives frame numbers, hence
        // 500 becomes 1500.
        EXPECT_EQ(1500u, t.firstFrame);
        EXPECT_EQ(1600u, t.lastFrame);
        EXPECT_DOUBLE_EQ(400.0, t.truthStrength);
        // The peak is the largest of a hundred noisy frames: a few sigma above the strength.
        EXPECT_NEAR(400.0, t.peak, 0.1 * 400);
        EXPECT_NEAR(400.0 / 8.0, t.snr, 0.1 * 50);
        // The ratio is one of amplitudes, so the factor is 20: an SNR of 50 is about 34 dB.
        EXPECT_NEAR(20 * std::log10(t.snr), t.snrDb, 1e-9);
        EXPECT_DOUBLE_EQ(t.snr, snr.worstSnr);
    }
}

TEST(SnrTest, TheLowestSnrNodesAreTheNoisiest) {
    PanelSketch sketch;
    // Sigmas of 30 and 20 against 8 elsewhere lie far enough apart that the estimation error of a
    // few percent cannot swap the order.
    sketch.noisyNodes = {{7, 30.0}, {40, 20.0}};
    sketch.touches = {{1, 2, 3, 400, 200, 250}};
    tuning::SnrReport snr;
    std::string why;
    ASSERT_TRUE(tuning::measureSnr(makeRecording(sketch), &snr, &why)) << why;
    ASSERT_GE(snr.lowestSnrNodes.size(), 2u);
    EXPECT_EQ(7u, snr.lowestSnrNodes[0]);
    EXPECT_EQ(40u, snr.lowestSnrNodes[1]);
}

TEST(SnrTest, RefusesABaselineRecordingAndOneWithoutTouches) {
    std::string why;
    tuning::SnrReport snr;
    PanelSketch baseline;
    baseline.kind = DataKind::kBaseline;
    EXPECT_FALSE(tuning::measureSnr(makeRecording(baseline), &snr, &why));
    EXPECT_NE(std::string::npos, why.find("baseline")) << why;
    // A default sketch plants no touches, so this recording has noise but no signal to measure.
    EXPECT_FALSE(tuning::measureSnr(makeRecording(PanelSketch()), &snr, &why));
    EXPECT_NE(std::string::npos, why.find("no finger")) << why;
}

TEST(RecommendationTest, FollowsItsRuleAndRefusesWhenTheNoiseReachesTheWeakestTouch) {
    PanelSketch sketch;
    sketch.frames = 1000;
    sketch.touches = {{1, 2, 2, 140, 200, 260}, {2, 3, 5, 500, 500, 560}};
    tuning::SnrReport snr;
    std::string why;
    ASSERT_TRUE(tuning::measureSnr(makeRecording(sketch), &snr, &why)) << why;
    const tuning::Recommendation r = tuning::recommendThresholds(snr);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_NEAR(140.0, r.weakestPeak, 20.0);
    // The rule starts from the measured peak, not the planted strength. A peak of 140 would give a
    // touch threshold of 70 and a release threshold of 42.
    EXPECT_EQ(int64_t(std::floor(r.weakestPeak / 2)), r.touchThreshold);
    EXPECT_GE(double(r.touchThreshold), r.noisePeakToPeak);
    EXPECT_EQ(std::max<int64_t>(std::lround(0.6 * double(r.touchThreshold)),
                                int64_t(std::ceil(r.noisePeakToPeak / 2))),
              r.releaseThreshold);
    EXPECT_LT(r.releaseThreshold, r.touchThreshold);
    EXPECT_NEAR(double(r.touchThreshold) / snr.noise.medianSigma, r.thresholdSigma, 1e-9);

    // Half of a peak near 60 falls below the span of sigma 8 noise over about a thousand frames,
    // roughly 50 counts, so no threshold fits between noise and touch.
    sketch.touches = {{1, 2, 2, 60, 200, 260}};
    ASSERT_TRUE(tuning::measureSnr(makeRecording(sketch), &snr, &why)) << why;
    const tuning::Recommendation refused = tuning::recommendThresholds(snr);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(std::string::npos, refused.why.find("peak-to-peak")) << refused.why;
}

}  // namespace
}  // namespace tuning_test
