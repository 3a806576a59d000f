/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client table and the resource handler: creation, order, close, clean-up and the
 * handler's destruction, against the fake framework.
 */

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "service/TimerTokens.h"
#include "tests/support/ClientRecordTestSupport.h"

namespace panelsquire_test {
namespace {

using codes::RESULT_FAILURE;
using codes::RESULT_NO_RESOURCE;
using codes::RESULT_SUCCESS;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::TimerTokens;
using Texts = std::vector<std::string>;

using ClientTableTest = ClientRecordTest;

TEST_F(ClientTableTest, NewHandlerStartsWithDefaults) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    sp<Handler> h = handler(300);
    ASSERT_NE(h, nullptr);

    EXPECT_EQ(h->mParent, service);
    EXPECT_EQ(h->mPid.load(), 300);
    EXPECT_EQ(h->getLogger(), nullptr);
    EXPECT_FALSE(h->getSessionState());
    EXPECT_EQ(h->mLevel, 255u);
    EXPECT_EQ(h->mRecordDuration, 3600u);
    EXPECT_EQ(h->mRecordOutput, -1);
    EXPECT_TRUE(h->mRecordFile.empty());
    EXPECT_EQ(h->mRollingLogSize, 0u);
    EXPECT_EQ(h->mSharedMemory, nullptr);
    // The timer exists, disarmed, and its notification finds this handler.
    EXPECT_TRUE(h->mTimerCreated);
    EXPECT_FALSE(h->isTimerEnabled());
    EXPECT_EQ(TimerTokens::promote(h->mTimerToken), h);

    EXPECT_EQ(logTexts(), (Texts{"registering new client",
                                 "registerClient new client " + addressText(h.get()) + ", pid 300",
                                 "new client is registered for 300"}));
    EXPECT_EQ(logLevels(), (std::vector<int>{1, 1, 1}));
    // Opening touches no framework object.
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(ClientTableTest, TimerThatCouldNotBeCreatedIsNeverUsed) {
    // Without a pending-signal allowance the system refuses every new timer.
    rlimit allowance{};
    ASSERT_EQ(getrlimit(RLIMIT_SIGPENDING, &allowance), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges.
    rlimit none = allowance;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_SIGPENDING, &none), 0);
    const int32_t opened = openAs(300);
    ASSERT_EQ(setrlimit(RLIMIT_SIGPENDING, &allowance), 0);
    EXPECT_EQ(opened, RESULT_SUCCESS);

    sp<Handler> h = handler(300);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->mTimerCreated);
    EXPECT_FALSE(h->isTimerEnabled());
    // A level-0 rolling-log recording cannot get its time limit, and says so.
    EXPECT_EQ(setAuthAs(300, "token=0"), RESULT_SUCCESS);
    EXPECT_EQ(as(300, [&] { return int32_t(service->setRecordOutput(2)); }), RESULT_SUCCESS);
    // Preparation still succeeds without a timer; the failure comes only from startRecord, and the
    // log is cleared in between so that the message counted is from the start.
    EXPECT_EQ(as(300, [&] { return int32_t(service->prepareRecord()); }), RESULT_SUCCESS);
    fake().clearLog();
    EXPECT_EQ(as(300, [&] { return int32_t(service->startRecord()); }), codes::RESULT_SYSTEM_ERROR);
    EXPECT_GE(logCount("fail to start timer"), 1u);

    // The test's own reference would keep the handler past the clean-up, and the deletion line
    // would be missing. The destructor runs here with no timer to delete.
    h.clear();
    service->cleanUpResourceHandler(300);
    EXPECT_EQ(logCount("ClientResourceHandler for 300 is deleted"), 1u);
}

// The process's POSIX timers, as the kernel lists them.
size_t processTimers() {
    FILE* timers = fopen("/proc/self/timers", "re");
    EXPECT_NE(timers, nullptr);
    // EXPECT_NE records the failure but does not leave the function, and ASSERT_NE cannot be used
    // in one that returns a value, hence the return by hand.
    if (timers == nullptr) return 0;
    size_t count = 0;
    // A timer's entry spans several lines, of which only the first begins with "ID:", so counting
    // those counts timers; the "ClockID:" line holds the same letters but not at its start.
    char line[256];
    while (fgets(line, sizeof(line), timers) != nullptr) count += strncmp(line, "ID:", 3) == 0;
    fclose(timers);
    return count;
}

// Every way a record goes deletes its timer and withdraws its token.
TEST_F(ClientTableTest, RecordsThatGoLeaveNoTimerNorToken) {
    constexpr int32_t kClients = 200;
    // Counts are compared with these starting values because the process may hold timers and
    // tokens that are not this test's.
    const size_t timersBefore = processTimers();
    const size_t tokensBefore = TimerTokens::count();
    for (int32_t pid = 1000; pid < 1000 + kClients; ++pid) ASSERT_EQ(openAs(pid), RESULT_SUCCESS);
    EXPECT_EQ(processTimers(), timersBefore + kClients);
    EXPECT_EQ(TimerTokens::count(), tokensBefore + kClients);

    // Pids run from 1000 to 1199. 1000 % 3 is 1, so 1000 exits; 1001 is handed to 1002 and goes
    // under that pid, so 1002's own turn finds no record left. The last one, 1199, is handed to
    // 1200, which never opened, and that must succeed too.
    for (int32_t pid = 1000; pid < 1000 + kClients; ++pid) {
        switch (pid % 3) {
            case 0:
                service->cleanUpResourceHandler(pid);
                break;
            case 1:
                exitWatch->exit(pid);
                break;
            default:
                // Handed over to the next pid, whose former record goes in the hand-over;
                // the record taken over goes by its clean-up.
                underLock([&] { handler(pid)->setSessionState(true); });
                EXPECT_EQ(as(pid + 1, [&] { return int32_t(service->restoreSession(pid)); }),
                          RESULT_SUCCESS);
                service->cleanUpResourceHandler(pid + 1);
                break;
        }
    }
    EXPECT_TRUE(pids().empty());
    EXPECT_EQ(processTimers(), timersBefore);
    EXPECT_EQ(TimerTokens::count(), tokensBefore);
}

// The negative pid tells a signed order from an unsigned one: as uint32_t, -5 would be 4294967291
// and come last instead of first.
TEST_F(ClientTableTest, TableIsOrderedBySignedPid) {
    for (int32_t pid : {300, 12, 4000, -5}) EXPECT_EQ(openAs(pid), RESULT_SUCCESS);
    EXPECT_EQ(pids(), (std::vector<int32_t>{-5, 12, 300, 4000}));
    for (int32_t pid : pids()) EXPECT_EQ(handler(pid)->mPid.load(), pid);
}

TEST_F(ClientTableTest, SecondOpenKeepsHandlerAndSettings) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    sp<Handler> first = handler(300);
    // None of these is a default (255, -1 and empty), so a second open that reset the settings
    // would show.
    underLock([&] {
        first->mLevel = 7;
        first->mRecordOutput = 2;
        first->mRecordFile = "take.bin";
    });
    fake().clearLog();

    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    EXPECT_EQ(handler(300), first);
    EXPECT_EQ(first->mLevel, 7u);
    EXPECT_EQ(first->mRecordOutput, 2);
    EXPECT_EQ(first->mRecordFile, "take.bin");
    EXPECT_EQ(pids(), std::vector<int32_t>{300});
    EXPECT_EQ(logTexts(), (Texts{"registering new client", "client pid 300 is already registered",
                                 "new client is registered for 300"}));
}

TEST_F(ClientTableTest, OpenCloseOpenFindsTheSameRecord) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    // Holding the first handler keeps its memory from being reused, so equal pointers below really
    // mean the same object.
    sp<Handler> first = handler(300);
    EXPECT_EQ(closeAs(300), RESULT_SUCCESS);
    fake().clearLog();
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    EXPECT_EQ(handler(300), first);
    EXPECT_EQ(logCount("client pid 300 is already registered"), 1u);
}

TEST_F(ClientTableTest, CloseWithoutLoggerOrHandlerStillSucceeds) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    fake().clearLog();

    EXPECT_EQ(closeAs(300), RESULT_SUCCESS);
    EXPECT_EQ(logTexts(), Texts{"logger is not allocated for 300"});
    EXPECT_EQ(logLevels(), std::vector<int>{4});
    EXPECT_NE(handler(300), nullptr);

    fake().clearLog();
    // Pid 77 has no handler at all, so the failed lookup logs its own line before the missing
    // logger does; in both cases the client is still answered with success.
    EXPECT_EQ(closeAs(77), RESULT_SUCCESS);
    EXPECT_EQ(logTexts(), (Texts{"no client for 77", "logger is not allocated for 77"}));
    EXPECT_EQ(logLevels(), (std::vector<int>{4, 4}));
    EXPECT_EQ(pids(), std::vector<int32_t>{300});
    EXPECT_EQ(fake().countCalls("stopRecord"), 0u);
}

TEST_F(ClientTableTest, CloseStopsTheRecordingAndKeepsTheRecord) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    // The id names the fake's entry for the logger, through which its recording flag and release
    // count are read after the close.
    const int loggerId = attachRecording(300, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    fake().clearLog();

    EXPECT_EQ(closeAs(300), RESULT_SUCCESS);
    EXPECT_EQ(logTexts(), Texts{"close: recording is stopped. release logger"});
    EXPECT_FALSE(fake().logger(loggerId)->recording);
    EXPECT_EQ(fake().logger(loggerId)->releases, 1);
    // The record and its logger stay, ready for a new preparation.
    sp<Handler> h = handler(300);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fake().idOf(h->getLogger()), loggerId);
}

// close(pid) on the service returns the code that the client's own close replaces by success. A
// stop result other than 0 comes back unchanged, here -16, and leaves the logger unreleased.
TEST_F(ClientTableTest, InternalCloseAnswersWhatHappened) {
    struct Case {
        const char* name;
        bool opened;
        bool withLogger;
        int stopResult;
        int32_t expected;
        int releases;
    } cases[] = {
            {"no handler", false, false, 0, RESULT_NO_RESOURCE, 0},
            {"no logger", true, false, 0, RESULT_NO_RESOURCE, 0},
            {"stopped", true, true, 0, RESULT_SUCCESS, 1},
            {"controller refuses", true, true, -16, -16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: each handler in the table holds its service strongly, so the clients
        // go first, or the old service would live on with them after being replaced.
        drainClients();
        fake().reset();
        service = newService();
        if (c.opened) openAs(500);
        const int loggerId = c.withLogger ? attachRecording(500, 0) : 0;
        fake().script().stopRecordResult = c.stopResult;

        EXPECT_EQ(service->close(500), c.expected);
        if (c.withLogger) {
            // Read before the second close below, so the count covers the first close alone.
            EXPECT_EQ(fake().logger(loggerId)->releases, c.releases);
            // A refused stop leaves the controller recording into the logger's buffers.
            EXPECT_EQ(fake().logger(loggerId)->recording, c.stopResult != 0);
        }
        // The client's own close hides the code.
        EXPECT_EQ(closeAs(500), RESULT_SUCCESS);
        EXPECT_EQ(pids().size(), c.opened ? 1u : 0u);
    }
}

TEST_F(ClientTableTest, CleanUpOfARecordingClientStopsReleasesAndDeletes) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    const int loggerId = attachRecording(300, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    fake().clearLog();

    service->cleanUpResourceHandler(300);

    // The whole log gives the order of a clean-up: stop and release, then the closed line, then
    // the logger, and the handler last.
    EXPECT_EQ(logTexts(), (Texts{"clean-up resource handler allocated for the client 300",
                                 "close: recording is stopped. release logger",
                                 "client (pid = 300) was closed!", "delete logger for 300",
                                 "ClientResourceHandler for 300 is deleted"}));
    EXPECT_TRUE(pids().empty());
    // A copy of the fake's entry, which outlasts the logger itself and so can tell that it is gone
    // and whether it was still recording at that moment.
    const glintPad::fake::LoggerRecord logger = *fake().logger(loggerId);
    EXPECT_FALSE(logger.alive);
    EXPECT_FALSE(logger.destroyedWhileRecording);
    EXPECT_EQ(logger.releases, 1);
    EXPECT_EQ(fake().callNames().back(), "~DataLogger");
}

TEST_F(ClientTableTest, CleanUpWithoutHandlerLogsAndRemovesNothing) {
    EXPECT_EQ(openAs(12), RESULT_SUCCESS);
    fake().clearLog();
    // Pid 9 was never opened, yet the clean-up goes on to the closed line; only the deletion lines
    // are missing, and the record of 12 stays untouched.
    service->cleanUpResourceHandler(9);
    EXPECT_EQ(logTexts(),
              (Texts{"clean-up resource handler allocated for the client 9", "no client for 9",
                     "logger is not allocated for 9", "client (pid = 9) was closed!"}));
    EXPECT_EQ(pids(), std::vector<int32_t>{12});
}

TEST_F(ClientTableTest, SavedHandlerSurvivesCleanUp) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    const int loggerId = attachRecording(300, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    sp<Handler> h = handler(300);
    underLock([&] { h->setSessionState(true); });
    fake().clearLog();
    // The calls made so far, so that the last check can show that the clean-up of a saved session
    // does not reach the framework even once.
    const size_t callsBefore = fake().calls().size();

    service->cleanUpResourceHandler(300);

    EXPECT_EQ(logTexts(), (Texts{"clean-up resource handler allocated for the client 300",
                                 "client session is saved so, don't close session(300)"}));
    // Kept for a restore, as no process's record.
    EXPECT_EQ(handler(300), nullptr);
    EXPECT_EQ(unownedSession(300), h);
    EXPECT_TRUE(h->getSessionState());
    EXPECT_TRUE(fake().logger(loggerId)->recording);
    EXPECT_EQ(fake().calls().size(), callsBefore);
}

TEST_F(ClientTableTest, RefusedStopDuringCleanUpStillDeletesTheHandler) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    const int loggerId = attachRecording(300, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    // A positive code counts as a refusal as well as the -16 used elsewhere: the stopped line is
    // missing from the log and nothing is released, but the record still goes.
    fake().script().stopRecordResult = 5;
    fake().clearLog();

    service->cleanUpResourceHandler(300);

    EXPECT_EQ(logTexts(), (Texts{"clean-up resource handler allocated for the client 300",
                                 "client (pid = 300) was closed!", "delete logger for 300",
                                 "ClientResourceHandler for 300 is deleted"}));
    EXPECT_TRUE(pids().empty());
    const glintPad::fake::LoggerRecord logger = *fake().logger(loggerId);
    EXPECT_EQ(logger.releases, 0);
    EXPECT_FALSE(logger.alive);
    // The framework detached it from the recording the controller still held.
    EXPECT_TRUE(logger.destroyedWhileRecording);
}

TEST_F(ClientTableTest, OperationInProgressKeepsARemovedHandlerAlive) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    attachRecording(300, 0);
    sp<Handler> held = handler(300);
    // Copied out now, as the handler that holds it is gone by the time the token is looked up.
    const uint64_t token = held->mTimerToken;

    service->cleanUpResourceHandler(300);
    EXPECT_TRUE(pids().empty());
    EXPECT_EQ(logCount("ClientResourceHandler for 300 is deleted"), 0u);
    // The removed handler is still whole for whoever holds it: its logger goes only with the last
    // reference.
    EXPECT_NE(held->getLogger(), nullptr);

    held.clear();
    EXPECT_TRUE(logContainsInOrder(
            {"delete logger for 300", "ClientResourceHandler for 300 is deleted"}));
    // The destroyed handler can no longer be reached by its timer's notification.
    EXPECT_EQ(TimerTokens::promote(token), nullptr);
}

TEST_F(ClientTableTest, HandlerOwnsItsServiceStrongly) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    ::android::wp<PanelSquire> weakService = service;
    // Drops the fixture's reference, so that only the handler's mParent is left to hold the
    // service.
    service.clear();
    // The table's handler keeps the service alive.
    sp<PanelSquire> stillThere = weakService.promote();
    ASSERT_NE(stillThere, nullptr);
    // This removes the handler and with it the last reference but stillThere, which keeps the
    // service alive until the call has returned.
    stillThere->cleanUpResourceHandler(300);
    stillThere.clear();
    EXPECT_EQ(weakService.promote(), nullptr);
}

TEST_F(ClientTableTest, SetLoggerRefusesAnEmptyLogger) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    sp<Handler> h = handler(300);
    EXPECT_EQ(h->setLogger(nullptr), RESULT_FAILURE);
    EXPECT_EQ(h->getLogger(), nullptr);
    h->setSessionState(true);
    EXPECT_TRUE(h->getSessionState());
    h->setSessionState(false);
    EXPECT_FALSE(h->getSessionState());
}

TEST_F(ClientTableTest, NestedOperationsOnOneThreadDoNotBlock) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    attachRecording(300, 0);
    // The service's own threads hold the lock when they reach these operations.
    underLock([&] {
        // All four run on the thread that already holds the lock, so they finish only if that lock
        // may be taken again by its owner; otherwise the test would hang here.
        EXPECT_EQ(openAs(301), RESULT_SUCCESS);
        EXPECT_EQ(closeAs(300), RESULT_SUCCESS);
        // A second close succeeds because the first one keeps the logger with the record, so there
        // is still something to stop.
        EXPECT_EQ(service->close(300), RESULT_SUCCESS);
        service->cleanUpResourceHandler(300);
    });
    EXPECT_EQ(pids(), std::vector<int32_t>{301});
    EXPECT_EQ(logCount("ClientResourceHandler for 300 is deleted"), 1u);
}

}  // namespace
}  // namespace panelsquire_test
