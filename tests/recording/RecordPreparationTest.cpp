/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Preparing a client's data logger: creation, settings, failures and the saved-session rule.
 */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingTestSupport.h"

namespace panelsquire_test {
namespace {

using Names = std::vector<std::string>;

// Adds the two settings that the shared helpers do not cover here. Both belong to a client's
// handler, so the tests open the client first, then change settings, then prepare, which is when
// the settings reach the logger.
class RecordPreparationTest : public RecordingTest {
  protected:
    // Writes the handler's field directly, under the service's lock, and so bypasses the
    // interface. The handler must exist, because the pointer is not checked.
    void setRollingLogSize(int32_t pid, uint64_t size) {
        underLock([&] { return handler(pid)->mRollingLogSize = size; });
    }
    // Goes through the service under the given pid, since the service finds the handler by the
    // calling identity.
    int32_t setFileAs(int32_t pid, const char* path) {
        return as(pid, [&] { return int32_t(service->setRecordFile(path)); });
    }
};

// Pid 55 never opened a client. The refusal comes before a logger is constructed, and the exact
// log comparison shows that nothing else was reported.
TEST_F(RecordPreparationTest, CallerWithoutHandlerIsRefused) {
    EXPECT_EQ(prepareAs(55), RESULT_NO_RESOURCE);
    EXPECT_EQ(logTexts(), Names{"can't find resourceHandler for 55"});
    EXPECT_EQ(logLines()[0].level, 4);
    EXPECT_EQ(fake().loggersConstructed(), 0);
}

TEST_F(RecordPreparationTest, FirstPreparationCallsTheLoggerInOrder) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    setRollingLogSize(10, 65536);
    ASSERT_EQ(setFileAs(10, "rolling/10.log"), RESULT_SUCCESS);
    ASSERT_EQ(setOutputAs(10, 2), RESULT_SUCCESS);
    fake().script().packetSize = 777;
    // Drops the lines logged during setup, so the log checks below see only the preparation.
    fake().clearLog();

    ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
    // The order matters: init precedes the settings, the settings precede prepare, and the packet
    // is written only to a prepared logger. Output 2, a non-zero rolling size and a file path
    // together make every optional step run.
    EXPECT_EQ(loggerCalls(1), (Names{"DataLogger", "init", "setOutput", "setRollingLogSize",
                                     "setDumpFilePath", "setPacketSize", "prepare", "writeFile"}));
    glintPad::fake::LoggerRecord logger = *fake().logger(1);
    EXPECT_EQ(logger.output, 2);
    EXPECT_EQ(logger.rollingLogSize, 65536u);
    EXPECT_EQ(logger.dumpFilePath, "rolling/10.log");
    EXPECT_EQ(logger.packetSize, 777u);
    EXPECT_EQ(logger.state, 2);
    // The handler and the service's lookup by pid must lead to the same logger object.
    EXPECT_EQ(handler(10)->getLogger(), underLock([&] { return service->getLogger(10); }));
    EXPECT_TRUE(logContainsInOrder({"Logger is not allocated yet for 10, create new one",
                                    "Logger is allocated to 10", "set output 2 to the logger"}));
    EXPECT_EQ(logCount("recordFile is not set"), 0u);
    EXPECT_EQ(logCount("fail to prepare recording"), 0u);
}

// Both conditions are needed, and the cases break them one at a time: size 0 with output 2, then
// size 4096 with outputs 0 and 1. Where the call is skipped, the fake's record stays at 0.
TEST_F(RecordPreparationTest, RollingLogSizeOnlyForOutputTwoAndNonZero) {
    struct Case {
        int32_t output;
        uint64_t size;
        bool applied;
    } cases[] = {{2, 4096, true}, {2, 0, false}, {0, 4096, false}, {1, 4096, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "output " << c.output << " size " << c.size);
        fake().reset();
        service = newService();
        ASSERT_EQ(openAs(10), RESULT_SUCCESS);
        setRollingLogSize(10, c.size);
        ASSERT_EQ(setOutputAs(10, c.output), RESULT_SUCCESS);
        ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
        EXPECT_EQ(callCount("setRollingLogSize"), c.applied ? 1u : 0u);
        EXPECT_EQ(fake().logger(1)->rollingLogSize, c.applied ? c.size : 0u);
    }
}

// The output is checked only after the logger has been created, initialised and attached. A
// refused client therefore keeps its logger, and the second attempt reuses it without another
// construction or init.
TEST_F(RecordPreparationTest, UnsetOutputIsRefusedAfterTheLoggerIsAttached) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    EXPECT_EQ(prepareAs(10), RESULT_INVALID_PARAMETER);
    EXPECT_NE(handler(10)->getLogger(), nullptr);
    EXPECT_EQ(loggerCalls(1), (Names{"DataLogger", "init"}));
    EXPECT_EQ(logTexts().back(), "Record Output is not set");
    EXPECT_EQ(logLines().back().level, 4);

    // Cleared so that the exact comparison below covers the second attempt alone.
    fake().clearLog();
    EXPECT_EQ(prepareAs(10), RESULT_INVALID_PARAMETER);
    EXPECT_EQ(logTexts(),
              (Names{"Logger is already allocated for 10", "Record Output is not set"}));
    EXPECT_EQ(fake().loggersConstructed(), 1);
    EXPECT_EQ(callCount("init"), 1u);
}

// Unlike the later steps, a failed init must leave nothing behind: if the handler kept the logger,
// the next preparation would take it as already allocated and skip init.
TEST_F(RecordPreparationTest, FailedInitLeavesNoLogger) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    ASSERT_EQ(setOutputAs(10, 0), RESULT_SUCCESS);
    fake().script().initResult = -19;
    EXPECT_EQ(prepareAs(10), -19);
    EXPECT_EQ(handler(10)->getLogger(), nullptr);
    EXPECT_EQ(fake().loggersAlive(), 0) << "the new logger is destroyed";
    EXPECT_EQ(logTexts().back(), "fail to initialize dataLogger for 10, ret = -19");
    EXPECT_EQ(logLines().back().level, 4);

    // The next preparation starts over with a new logger.
    fake().script().initResult = 0;
    EXPECT_EQ(prepareAs(10), RESULT_SUCCESS);
    EXPECT_EQ(fake().loggersConstructed(), 2);
    EXPECT_EQ(handler(10)->getLogger(), underLock([&] { return service->getLogger(10); }));
    // The log was not cleared in between, so the failed attempt and the successful one add one
    // line each.
    EXPECT_EQ(logCount("Logger is not allocated yet for 10, create new one"), 2u);
}

// Each case makes one step fail and lists the calls up to and including it, so a step that still
// ran after the failure would lengthen the list. The logger's code is returned as it is, and the
// logger stays attached for another attempt.
TEST_F(RecordPreparationTest, EachRefusedStepAnswersTheLoggersCode) {
    using glintPad::fake::Script;
    struct Case {
        const char* name;
        void (*refuse)(Script&);
        int code;
        std::string log;
        Names calls;  // into the logger, after DataLogger and init
    } cases[] = {
            {"setOutput",
             [](Script& s) { s.setOutputResult = -22; },
             -22,
             "fail to set output 2 to the logger",
             {"setOutput"}},
            {"setRollingLogSize",
             [](Script& s) { s.setRollingLogSizeResult = -7; },
             -7,
             "fail to set rollingLogSize 8192 to the logger, ret = -7",
             {"setOutput", "setRollingLogSize"}},
            {"setDumpFilePath",
             [](Script& s) { s.setDumpFilePathResult = -13; },
             -13,
             "fail to set file ../escape.bin to the logger",
             {"setOutput", "setRollingLogSize", "setDumpFilePath"}},
            {"prepare",
             [](Script& s) { s.prepareResult = -5; },
             -5,
             "fail to prepare recording",
             {"setOutput", "setRollingLogSize", "setDumpFilePath", "setPacketSize", "prepare"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        ASSERT_EQ(openAs(10), RESULT_SUCCESS);
        // The non-zero size, the file and output 2 are all set, so that no step under test is
        // skipped for lack of a setting.
        setRollingLogSize(10, 8192);
        ASSERT_EQ(setFileAs(10, "../escape.bin"), RESULT_SUCCESS);
        ASSERT_EQ(setOutputAs(10, 2), RESULT_SUCCESS);
        // The failure is set after the reset and the setup, just before the preparation that has
        // to meet it.
        c.refuse(fake().script());

        EXPECT_EQ(prepareAs(10), c.code);
        Names expected{"DataLogger", "init"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(loggerCalls(1), expected);
        EXPECT_EQ(logTexts().back(), c.log);
        EXPECT_EQ(logLines().back().level, 4);
        EXPECT_EQ(callCount("writeFile"), 0u);
        EXPECT_NE(handler(10)->getLogger(), nullptr) << "the logger stays attached";
    }
}

// Prepares the same client twice with different settings. The second round must apply the output
// again, write a second packet and leave out both construction and init.
TEST_F(RecordPreparationTest, ReusedLoggerGetsTheCurrentSettingsAgain) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    ASSERT_EQ(setFileAs(10, "first.bin"), RESULT_SUCCESS);
    ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
    ASSERT_EQ(setFileAs(10, ""), RESULT_SUCCESS);
    ASSERT_EQ(setOutputAs(10, 2), RESULT_SUCCESS);
    fake().clearLog();
    // clearLog empties the log but not the list of calls, so this index marks where the second
    // preparation begins.
    size_t callsBefore = fake().calls().size();

    ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
    ASSERT_FALSE(logTexts().empty());
    EXPECT_EQ(logTexts()[0], "Logger is already allocated for 10");
    EXPECT_EQ(logCount("recordFile is not set"), 1u);
    std::vector<glintPad::fake::Call> calls = fake().calls();
    Names again;
    for (size_t i = callsBefore; i < calls.size(); ++i) {
        if (calls[i].loggerId == 1) again.push_back(calls[i].name);
    }
    // setDumpFilePath is missing because the path is now empty, and setRollingLogSize because no
    // size was set, although the output is 2.
    EXPECT_EQ(again, (Names{"setOutput", "setPacketSize", "prepare", "writeFile"}));
    glintPad::fake::LoggerRecord logger = *fake().logger(1);
    EXPECT_EQ(logger.output, 2);
    EXPECT_EQ(logger.dumpFilePath, "first.bin") << "an empty path withdraws nothing";
    // One packet came from output 0 and one from output 2, both through the same logger.
    EXPECT_EQ(logger.written.size(), 2u);
    EXPECT_EQ(fake().loggersConstructed(), 1);
}

// A saved session of either client blocks output 2, while outputs 0 and 1 go ahead. The cases
// share one service and one fake, so client 10 keeps the logger created in the first case and the
// calls add up over the loop.
TEST_F(RecordPreparationTest, SavedSessionBlocksOnlyTheRollingLogOutput) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    ASSERT_EQ(openAs(20), RESULT_SUCCESS);
    struct Case {
        const char* name;
        int32_t savedPid;
        int32_t output;
        int32_t result;
    } cases[] = {
            {"another client's session", 20, 2, RESULT_INVALID_STATE},
            {"the caller's own session", 10, 2, RESULT_INVALID_STATE},
            {"a dump-file output", 20, 0, RESULT_SUCCESS},
            {"a live output", 10, 1, RESULT_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        underLock([&] {
            handler(c.savedPid)->setSessionState(true);
            return 0;
        });
        ASSERT_EQ(setOutputAs(10, c.output), RESULT_SUCCESS);
        fake().clearLog();
        EXPECT_EQ(prepareAs(10), c.result);
        bool blocked = c.result == RESULT_INVALID_STATE;
        EXPECT_EQ(logCount("Another session is active. can't initiate new one"), blocked ? 1u : 0u);
        if (blocked) {
            // The refusal is logged at level 1, unlike the failed steps, which use level 4.
            EXPECT_EQ(logLines().back().level, 1);
            EXPECT_NE(handler(10)->getLogger(), nullptr) << "created before the check";
        }
        // Withdrawn again, or the saved state would carry over into the next case.
        underLock([&] {
            handler(c.savedPid)->setSessionState(false);
            return 0;
        });
    }
    // Two of the four cases are allowed, and each calls setOutput once. The blocked ones stop
    // before that step.
    EXPECT_EQ(callCount("setOutput"), 2u) << "a blocked preparation gives the logger nothing";
}

// Reaches the saved state by the client's own calls, prepare, start and save, where the test above
// sets the flag directly.
TEST_F(RecordPreparationTest, SessionSavedThroughTheInterfaceBlocksOthers) {
    ASSERT_EQ(openAndPrepare(20, 2), RESULT_SUCCESS);
    ASSERT_EQ(startAs(20), RESULT_SUCCESS);
    // Starts at -1 so that a callback that never runs does not pass for success.
    int32_t saved = -1;
    as(20, [&] { return service->saveSession([&](int32_t result, int32_t) { saved = result; }); });
    ASSERT_EQ(saved, RESULT_SUCCESS);

    EXPECT_EQ(openAndPrepare(10, 2), RESULT_INVALID_STATE);
    EXPECT_EQ(logTexts().back(), "Another session is active. can't initiate new one");
    // Client 20 still has output 2 from its first preparation, so a repeat meets the same rule.
    EXPECT_EQ(prepareAs(20), RESULT_INVALID_STATE) << "the saver's own session blocks it too";
}

// Output 1 gets no packet and no file, and neither counts as an error: the line about the missing
// record file is logged at level 1, like all the others in this run.
TEST_F(RecordPreparationTest, OtherOutputsSucceedWithoutPacketOrFailureLine) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    EXPECT_EQ(logCount("fail to prepare recording"), 0u);
    EXPECT_EQ(logCount("recordFile is not set"), 1u);
    EXPECT_EQ(callCount("writeFile"), 0u);
    for (const glintPad::fake::LogLine& line : logLines()) EXPECT_EQ(line.level, 1) << line.text;
}

}  // namespace
}  // namespace panelsquire_test
