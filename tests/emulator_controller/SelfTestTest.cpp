/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The self-test finds each planted defect and only them, uses the limits a client sends, and
 * refuses what it cannot use.
 */

#include <cerrno>
#include <set>
#include <tuple>

#include "emulator/controller/DebugCommands.h"
#include "emulator/controller/SelfTest.h"
#include "emulator/recording/FrameEngine.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

using Failed = std::set<std::tuple<int, int, std::string>>;

// Keeps only row, column and reason, so a whole result compares with one equality whatever order
// the failures come in. A set folds duplicates, so a failure listed twice shows only in the
// report's counts.
Failed failedNodes(const SelfTestReport& report) {
    Failed failed;
    for (const NodeFailure& f : report.failures) failed.insert({f.row, f.column, f.reason});
    return failed;
}

// Twelve rows by nine columns make 11,8 the last node, and the expected positions of the planted
// shorts depend on that size.
PanelGeometry panel() {
    PanelGeometry g;
    g.rows = 12;
    g.columns = 9;
    g.noiseLevel = 8;
    g.seed = 5;
    return g;
}

TEST(PanelSelfTestTest, ASoundPanelPasses) {
    const SelfTestReport report = runPanelSelfTest(panel(), {}, 1, SelfTestLimits());
    EXPECT_TRUE(report.passed()) << report.failures.size() << " failures, the first "
                                 << (report.failures.empty() ? "" : report.failures[0].reason);
    EXPECT_EQ(report.nodesTested, 12u * 9u);
    // Default limits know nothing of the panel, so the run fills this one in and reports what it
    // used: 3 * 8 + 3 = 27 for a noise level of 8.
    EXPECT_EQ(report.limits.noiseSigmaMax, 3 * 8 + 3) << "from the panel's noise level";
}

TEST(PanelSelfTestTest, FindsEachPlantedDefectAndOnlyThem) {
    // Five defects give six failures: one each for the open and the noisy node, two each for the
    // shorts at 5,3 and 7,8, and none for the short at 11,8, which has no following node.
    const std::vector<NodeDefect> defects = {
            {0, 0, DefectKind::kOpen},   // a corner
            {5, 3, DefectKind::kShort},  // reads as 5,4
            {11, 8, DefectKind::kShort}, // the last node: nothing to read alike with
            {7, 8, DefectKind::kShort},  // the last column: reads as 8,8
            {9, 1, DefectKind::kNoisy},
    };
    const SelfTestReport report = runPanelSelfTest(panel(), defects, 100, SelfTestLimits());
    const Failed expected = {{0, 0, "open"},   {5, 3, "short"}, {5, 4, "short"},
                             {7, 8, "short"},  {8, 8, "short"}, {9, 1, "noisy"}};
    EXPECT_EQ(failedNodes(report), expected);
    EXPECT_EQ(report.openNodes, 1u);
    EXPECT_EQ(report.shortedNodes, 4u) << "a short shows on both of its nodes";
    EXPECT_EQ(report.noisyNodes, 1u);
    for (const NodeFailure& f : report.failures) {
        // Each half of a short names its partner. For 5,3 that is the next column of the same row;
        // only from the last column does the pair run on into the next row.
        if (f.row == 5 && f.column == 3) {
            EXPECT_EQ(f.shortRow, 5);
            EXPECT_EQ(f.shortColumn, 4);
        }
        // Row 9 holds a single expected failure, so the row alone picks out the noisy node; row 0
        // does the same for the open one.
        if (f.row == 9) {
            EXPECT_GT(f.sigma, report.limits.noiseSigmaMax);
        }
        if (f.row == 0) {
            EXPECT_EQ(f.offset, 0);
        }
    }
}

TEST(PanelSelfTestTest, AClientsLimitsDecide) {
    SelfTestLimits strict;
    strict.offsetMin = 4000;  // the emulated panel's offsets lie below 3700
    strict.frames = 8;
    SelfTestReport report = runPanelSelfTest(panel(), {}, 1, strict);
    EXPECT_FALSE(report.passed());
    // Every failure is an offset failure, so raising the lower bound makes no node fail for
    // another reason.
    EXPECT_EQ(report.offsetNodes, report.failures.size());
    // at() throws on an empty list, so a run without failures fails the test instead of reading
    // past the end.
    EXPECT_EQ(report.failures.at(0).reason, std::string("offsetLow"));
    EXPECT_EQ(report.limits.frames, 8);

    SelfTestLimits high;
    high.offsetMax = 2000;
    report = runPanelSelfTest(panel(), {}, 1, high);
    EXPECT_EQ(report.failures.at(0).reason, std::string("offsetHigh"));

    SelfTestLimits quiet;
    // A limit the client sets takes the place of the derived 27, and at 1 all 108 nodes count as
    // noisy.
    quiet.noiseSigmaMax = 1;
    report = runPanelSelfTest(panel(), {}, 1, quiet);
    EXPECT_EQ(report.noisyNodes, 12u * 9u);
}

// Drives the self-test through JSON commands, so access levels, parameter checks and the shape of
// the answer are covered as well as the measurement.
class SelfTestCommandTest : public ControllerTest {
  protected:
    // Planted defects live in the one shared engine and outlast a test. Clearing them here also
    // covers a test that a failed ASSERT ended early.
    void TearDown() override { FrameEngine::instance().setDefects({}); }

    // Sends one command at the given access level, checks its result code and returns the results
    // map; a refusal's text goes to why if the caller passes it. The checks are EXPECT because
    // ASSERT needs a function that returns void.
    SerializableMap run(const std::string& json, int expected, unsigned level,
                        std::string* why = nullptr) {
        SerializableMap response;
        EXPECT_EQ(expected, command(json, level, &response)) << json << response.serialize();
        SerializableMap answer;
        SerializableMap results;
        // The answer is nested: the response holds the answer map, which holds the results map
        // and, beside it, the error text. What getValue returns is not checked here, so callers
        // judge by the values they find.
        response.valueFor(CmdMessage::STR_RESPONSE).getValue(answer);
        answer.valueFor(CmdMessage::STR_RESULTS).getValue(results);
        if (why != nullptr) answer.valueFor(kKeyError).getValue(*why);
        return results;
    }
};

TEST_F(SelfTestCommandTest, PlantedDefectsShowInTheAnswerUntilCleared) {
    controller();  // the default panel: 32 x 18
    // Planting is sent at level 100, while the self-test itself runs at 50.
    run(R"({"action":"plantDefect","parameters":{"row":3,"column":4,"kind":"open"}})", 0, 100);
    run(R"({"action":"plantDefect","parameters":{"row":20,"column":10,"kind":"noisy"}})", 0, 100);
    SerializableMap results = run(R"({"action":"selfTest"})", 0, 50);
    // Starts as the opposite of what is expected, so a value missing from the answer fails the
    // check; the counts and the -1 positions below work the same way.
    bool passed = true;
    results.valueFor("passed").getValue(passed);
    EXPECT_FALSE(passed);
    int64_t open = 0;
    int64_t noisy = 0;
    int64_t nodes = 0;
    results.valueFor("openNodes").getValue(open);
    results.valueFor("noisyNodes").getValue(noisy);
    results.valueFor("nodesTested").getValue(nodes);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(noisy, 1);
    EXPECT_EQ(nodes, 32 * 18);
    SerializableMapArray failures;
    ASSERT_EQ(0, results.valueFor("failures").getValue(failures));
    // Must be an ASSERT, since failures[0] is read next.
    ASSERT_EQ(failures.size(), 2u);
    SerializableMap first;
    failures[0].getValue(first);
    int64_t row = -1;
    int64_t column = -1;
    std::string reason;
    first.valueFor("row").getValue(row);
    first.valueFor("column").getValue(column);
    first.valueFor("reason").getValue(reason);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(reason, "open");
    SerializableMap limits;
    ASSERT_EQ(0, results.valueFor(kKeyLimits).getValue(limits));
    EXPECT_TRUE(limits.contains("noiseSigmaMax"));

    run(R"({"action":"clearDefects"})", 0, 100);
    results = run(R"({"action":"selfTest","parameters":{"limits":{"frames":8}}})", 0, 50);
    // passed is still false from the first run, so only a true read from the new answer satisfies
    // the check.
    results.valueFor("passed").getValue(passed);
    EXPECT_TRUE(passed);
}

TEST_F(SelfTestCommandTest, RefusesDefectsAndLimitsItCannotUse) {
    controller();
    // Each case gives a command, the level it is sent at, the code it must return and a piece of
    // text its error must contain. The first would be valid at level 100, so only the level can
    // refuse it; row 32 is one past the default panel's last row, 31.
    struct Case {
        const char* json;
        int result;
        unsigned level;
        const char* says;
    } cases[] = {
            {R"({"action":"plantDefect","parameters":{"row":1,"column":1,"kind":"open"}})",
             -EPERM, 50, "needs access level 100"},
            {R"({"action":"plantDefect","parameters":{"row":32,"column":1,"kind":"open"}})",
             -ERANGE, 100, "not on the panel"},
            {R"({"action":"plantDefect","parameters":{"row":1,"column":1,"kind":"rust"}})",
             -EINVAL, 100, "unknown defect rust"},
            {R"({"action":"plantDefect","parameters":{"row":1}})", -EINVAL, 100, "are needed"},
            {R"({"action":"selfTest","parameters":{"limits":{"speed":1}}})", -EINVAL, 50,
             "unknown limit speed"},
            {R"({"action":"selfTest","parameters":{"limits":{"frames":1}}})", -ERANGE, 50,
             "frames is outside"},
            {R"({"action":"selfTest","parameters":{"limits":{"offsetMin":9,"offsetMax":3}}})",
             -EINVAL, 50, "above"},
            {R"({"action":"selfTest","parameters":{"limits":{"frames":"many"}}})", -EINVAL, 50,
             "not an integer"},
            {R"({"action":"selfTest","parameters":{"limits":3}})", -EINVAL, 50, "not a map"},
    };
    for (const Case& c : cases) {
        std::string why;
        run(c.json, c.result, c.level, &why);
        EXPECT_NE(why.find(c.says), std::string::npos) << c.json << ": " << why;
    }
    // A refused plantDefect must leave nothing behind, even where its row and column were good and
    // only the kind or the level was wrong.
    EXPECT_TRUE(FrameEngine::instance().defects().empty());
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
