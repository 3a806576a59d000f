/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the command line hands the library: sweep axes and requirements; and two recordings
 * compared node by node.
 */

#include <gtest/gtest.h>
#include <tuning/TuningAnalysis.h>

#include "tests/tuning/AnalysisFixture.h"

namespace tuning_test {
namespace {

// Pins down what the text parsers accept and refuse, how a requirement name maps to a figure of a
// re-run, and how two recordings are compared. Refusals are checked through the return value and
// often through a part of the message, since that text is what tells a user which input to
// correct. The comparison uses two sketches that differ by known amounts.
TEST(SweepAxisTest, ParsesNameFromToStepAndRefusesTheRest) {
    tuning::SweepAxis axis;
    std::string why;
    ASSERT_TRUE(tuning::parseSweepAxis("touchThreshold=50:250:25", &axis, &why)) << why;
    EXPECT_EQ("touchThreshold", axis.name);
    EXPECT_EQ(50, axis.from);
    EXPECT_EQ(250, axis.to);
    EXPECT_EQ(25, axis.step);
    // In order: no range, a missing step, an empty name, a non-number, a zero step, a falling
    // range, a field too many and a fraction.
    for (const char* bad : {"touchThreshold", "touchThreshold=1:2", "=1:2:3", "t=a:2:1", "t=1:2:0",
                            "t=5:2:1", "t=1:2:3:4", "t=1.5:2:1"}) {
        EXPECT_FALSE(tuning::parseSweepAxis(bad, &axis, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(RequirementTest, ParsesKnownFiguresWithALimit) {
    tuning::Requirement requirement;
    std::string why;
    ASSERT_TRUE(tuning::parseRequirement("misses=0", &requirement, &why)) << why;
    EXPECT_EQ("misses", requirement.name);
    EXPECT_EQ(0.0, requirement.limit);
    ASSERT_TRUE(tuning::parseRequirement("latency=1.5", &requirement, &why)) << why;
    EXPECT_EQ(1.5, requirement.limit);
    // Besides malformed numbers, an unknown figure name and a negative limit are refused, while a
    // limit of zero is valid.
    for (const char* bad : {"misses", "misses=", "speed=1", "ghosts=-1", "ghosts=x"}) {
        EXPECT_FALSE(tuning::parseRequirement(bad, &requirement, &why)) << bad;
    }
}

TEST(RequirementTest, FiguresThatNeedTruthAreRefusedWithoutIt) {
    tuning::RetuneResult result;
    result.hasTruth = false;
    // Without truth the recorded run stands in as reference: lost touches count as misses and
    // gained ones as ghosts. Latency has no such substitute and is refused.
    result.difference.lost = 2;
    result.difference.gained = 1;
    double figure = -1;
    std::string why;
    ASSERT_TRUE(tuning::requirementFigure(result, "misses", &figure, &why));
    EXPECT_EQ(2.0, figure);
    ASSERT_TRUE(tuning::requirementFigure(result, "ghosts", &figure, &why));
    EXPECT_EQ(1.0, figure);
    EXPECT_FALSE(tuning::requirementFigure(result, "latency", &figure, &why));
    EXPECT_NE(std::string::npos, why.find("truth")) << why;
}

TEST(CompareTest, DiffersNodeByNodeAndRefusesAnotherShapeByName) {
    PanelSketch quiet;
    PanelSketch noisy;
    noisy.offset = 3010;
    noisy.noisyNodes = {{5, 30.0}};
    // Another seed makes the two noises independent. With a shared seed the draws would be
    // identical and the mean differences free of noise.
    noisy.seed = 9;
    tuning::ComparisonReport report;
    std::string why;
    ASSERT_TRUE(
            tuning::compareRecordings(makeRecording(quiet), makeRecording(noisy), &report, &why))
            << why;
    ASSERT_EQ(48u, report.nodes.size());
    // Differences are first minus second, so 3000 against 3010 gives -10, and sigma 8 against 30
    // gives -22.
    EXPECT_NEAR(-10.0, report.nodes[0].meanDifference(), 2.0);
    EXPECT_NEAR(8.0 - 30.0, report.nodes[5].sigmaDifference(), 4.0);
    EXPECT_TRUE(report.touchesCompared);

    PanelSketch wide = quiet;
    wide.columns = 7;
    EXPECT_FALSE(
            tuning::compareRecordings(makeRecording(quiet), makeRecording(wide), &report, &why));
    EXPECT_NE(std::string::npos, why.find("columns 6 and 7")) << why;
}

}  // namespace
}  // namespace tuning_test
