/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Starting and stopping a recording, without the time limit.
 */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RecordingTestSupport.h"

namespace panelsquire_test {
namespace {

using Names = std::vector<std::string>;

// The tests take one client through open, prepare, start and stop and check the result, the log
// and the fake logger at each step. A start needs a logger in state 2, prepared, and moves it to
// state 3; a stop releases the logging buffer but keeps the logger. Scripted results make the
// controller or the logger refuse a step. Tests that run several scenarios reset the fake and
// build a new service in between, so no state carries over.
class RecordingControlTest : public RecordingTest {};

TEST_F(RecordingControlTest, StartAndStopWithoutHandlerOrLogger) {
    struct Case {
        const char* name;
        bool opened;
        // A missing handler does not end the call at once: "no client" is logged, then the call
        // goes on to the logger check, which refuses it. With the record opened, only the "no
        // client" lines disappear.
        Names log;
    } cases[] = {
            {"no handler",
             false,
             {"no client for 40", "startRecord for 40", "logger is not allocated for 40",
              "no client for 40", "stop recording for 40", "logger is not allocated for 40"}},
            {"no logger",
             true,
             {"startRecord for 40", "logger is not allocated for 40", "stop recording for 40",
              "logger is not allocated for 40"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        if (c.opened) {
            ASSERT_EQ(openAs(40), RESULT_SUCCESS);
        }
        fake().clearLog();
        EXPECT_EQ(startAs(40), RESULT_NO_RESOURCE);
        EXPECT_EQ(stopAs(40), RESULT_NO_RESOURCE);
        EXPECT_EQ(logTexts(), c.log);
        for (const glintPad::fake::LogLine& line : logLines()) {
            // The prefix "st" covers both "startRecord" and "stop recording", the progress lines
            // at level 1. The other lines are errors at level 4.
            bool progress = line.text.rfind("st", 0) == 0;
            EXPECT_EQ(line.level, progress ? 1 : 4) << line.text;
        }
        // A sum of zero shows that neither call reached the controller.
        EXPECT_EQ(callCount("startRecord") + callCount("stopRecord"), 0u);
    }
}

TEST_F(RecordingControlTest, DumpFileRecordingStartsAndStops) {
    ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
    fake().clearLog();
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    EXPECT_EQ(fake().logger(1)->state, 3);
    EXPECT_TRUE(fake().logger(1)->recording);
    EXPECT_EQ(logTexts(), Names{"startRecord for 10"});

    fake().clearLog();
    ASSERT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_FALSE(fake().logger(1)->recording);
    EXPECT_EQ(fake().logger(1)->releases, 1);
    EXPECT_EQ(logTexts(), (Names{"stop recording for 10", "release logging buffer"}));
    EXPECT_EQ(handler(10)->getLogger(), underLock([&] { return service->getLogger(10); }))
            << "the logger stays for the next preparation";
    // Rules out that the two loggers compared above were equal only because both were null.
    EXPECT_NE(handler(10)->getLogger(), nullptr);
}

TEST_F(RecordingControlTest, StartNeedsAPreparedLogger) {
    ASSERT_EQ(openAndPrepare(10, 1), RESULT_SUCCESS);
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    fake().clearLog();
    EXPECT_EQ(startAs(10), RESULT_INVALID_STATE) << "already recording";
    EXPECT_EQ(logTexts().back(), "can'start record because it's not prepared properly");
    EXPECT_EQ(logLines().back().level, 4);
    // The one call belongs to the first start; the second was refused before the controller was
    // asked.
    EXPECT_EQ(callCount("startRecord"), 1u);

    // A logger whose preparation failed is not started either.
    fake().reset();
    service = newService();
    fake().script().prepareResult = -5;
    ASSERT_EQ(openAndPrepare(10, 0), -5);
    // A start without a logger returns RESULT_NO_RESOURCE, so this code shows that the failed
    // preparation left a logger behind, though not a prepared one.
    EXPECT_EQ(startAs(10), RESULT_INVALID_STATE);
    EXPECT_EQ(callCount("startRecord"), 0u);
}

TEST_F(RecordingControlTest, RefusedStartPassesTheCodeOn) {
    // A start asks the controller first and sets the logger's state second, and either can refuse.
    // In the second case the controller answers 0 and the logger -1, so -1 is returned.
    struct Case {
        const char* name;
        int controller;
        int logger;
        int result;
        std::string log;
        int state;
    } cases[] = {
            {"controller", -16, 0, -16, "fail to start recording, ret = -16", 2},
            {"recording state", 0, -1, -1, "fail to set recording state, ret = -1", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
        fake().script().startRecordResult = c.controller;
        fake().script().setStateRecordingResult = c.logger;
        EXPECT_EQ(startAs(10), c.result);
        EXPECT_EQ(logTexts().back(), c.log);
        EXPECT_EQ(logLines().back().level, 4);
        // The state stays 2 in both cases, even where the controller has already begun.
        EXPECT_EQ(fake().logger(1)->state, c.state);
    }
    // The controller's recording started in the second case is left as it is.
    EXPECT_TRUE(fake().logger(1)->recording);
}

TEST_F(RecordingControlTest, RefusedStopKeepsTheBuffers) {
    ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    fake().script().stopRecordResult = -110;
    fake().clearLog();
    EXPECT_EQ(stopAs(10), -110);
    EXPECT_EQ(logTexts(), (Names{"stop recording for 10", "fail to stop recording"}));
    EXPECT_EQ(logLines().back().level, 4);
    // The release follows only a successful controller stop, so the count is 0 after the refusal
    // and reaches 1 with the later stop.
    EXPECT_EQ(fake().logger(1)->releases, 0);

    // The client's own later stop asks the controller again and passes its answer back.
    fake().script().stopRecordResult = 0;
    EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_EQ(fake().logger(1)->releases, 1);
}

// This stopRecord acts on the pid it is given, so caller 99, which has opened nothing, can end
// client 10's recording. Taking the lock is left to the caller, which underLock does here.
TEST_F(RecordingControlTest, InternalStopActsForAnyPidUnderTheCallersLock) {
    ASSERT_EQ(openAndPrepare(10, 0), RESULT_SUCCESS);
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    // Called from a thread that already holds the lock, for a pid other than the caller's.
    int32_t result = as(99, [&] { return underLock([&] { return service->stopRecord(10); }); });
    EXPECT_EQ(result, RESULT_SUCCESS);
    EXPECT_FALSE(fake().logger(1)->recording);
}

}  // namespace
}  // namespace panelsquire_test
