/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The recording time limit: arming, disarming and the expiry that stops a recording.
 */

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RecordingTestSupport.h"
#include "tests/support/TimerExpirySupport.h"

namespace panelsquire_test {
namespace {

using Names = std::vector<std::string>;

class RecordingTimerTest : public RecordingTest {
  protected:
    void setLevel(int32_t pid, uint32_t level) {
        underLock([&] { return handler(pid)->mLevel = level; });
    }

    // Seconds left on pid's timer, 0 when disarmed.
    time_t remainingSeconds(int32_t pid) {
        return underLock([&] {
            sp<Handler> h = handler(pid);
            itimerspec remaining{};
            EXPECT_TRUE(h->mTimerCreated);
            EXPECT_EQ(timer_gettime(h->mTimerId, &remaining), 0);
            EXPECT_EQ(remaining.it_interval.tv_sec, 0);
            EXPECT_EQ(remaining.it_interval.tv_nsec, 0);
            return remaining.it_value.tv_sec;
        });
    }

    bool timerEnabled(int32_t pid) {
        return underLock([&] { return handler(pid)->isTimerEnabled(); });
    }

    // Delivers pid's timer notification on this thread, as an expiry would.
    void expire(int32_t pid) {
        uint64_t token = underLock([&] { return handler(pid)->mTimerToken; });
        Handler::timerCallback(expiryValue(token));
    }

    // Opens pid at level and starts a prepared recording on output; the start's result.
    int32_t startRecording(int32_t pid, uint32_t level, int32_t output) {
        EXPECT_EQ(openAs(pid), RESULT_SUCCESS);
        setLevel(pid, level);
        EXPECT_EQ(setOutputAs(pid, output), RESULT_SUCCESS);
        EXPECT_EQ(prepareAs(pid), RESULT_SUCCESS);
        fake().clearLog();
        return startAs(pid);
    }
};

TEST_F(RecordingTimerTest, LevelZeroRollingLogArmsForTheFullHour) {
    ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
    time_t left = remainingSeconds(10);
    EXPECT_GT(left, 3590);
    EXPECT_LE(left, 3600);
    EXPECT_TRUE(timerEnabled(10));
    EXPECT_EQ(logTexts(), (Names{"startRecord for 10", "start recording timer with 3600"}));

    fake().clearLog();
    ASSERT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_EQ(remainingSeconds(10), 0);
    EXPECT_EQ(logTexts(), (Names{"stop recording for 10", "release logging buffer",
                                 "recording timer is enabled, disable it"}));
}

TEST_F(RecordingTimerTest, OtherLevelsAndOutputsHaveNoTimeLimit) {
    struct Case {
        const char* name;
        uint32_t level;
        int32_t output;
        bool stopChecksTimer;
    } cases[] = {
            {"default level on the rolling log", 255, 2, true},
            {"level 1 on the rolling log", 1, 2, true},
            {"level 0 on a dump file", 0, 0, false},
            {"level 0 on a live output", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        ASSERT_EQ(startRecording(10, c.level, c.output), RESULT_SUCCESS);
        EXPECT_EQ(remainingSeconds(10), 0);
        EXPECT_EQ(logCount("start recording timer with 3600"), 0u);

        fake().clearLog();
        ASSERT_EQ(stopAs(10), RESULT_SUCCESS);
        Names expected{"stop recording for 10", "release logging buffer"};
        if (c.stopChecksTimer) expected.push_back("recording timer is already disarmed");
        EXPECT_EQ(logTexts(), expected);
    }
}

// The logger's output decides whether a level-0 recording is limited, not the setting
// stored for the next preparation.
TEST_F(RecordingTimerTest, ArmingAsksTheLoggerForItsOutput) {
    struct Case {
        const char* name;
        int32_t prepared;
        int32_t storedAfter;
        std::optional<int> loggerOutput;
        bool armed;
    } cases[] = {
            {"rolling log, a dump file stored since", 2, 0, {}, true},
            {"dump file, the rolling log stored since", 0, 2, {}, false},
            {"logger says rolling log", 0, 0, 2, true},
            {"logger says dump file", 2, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        ASSERT_EQ(openAs(10), RESULT_SUCCESS);
        setLevel(10, 0);
        ASSERT_EQ(setOutputAs(10, c.prepared), RESULT_SUCCESS);
        ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
        ASSERT_EQ(setOutputAs(10, c.storedAfter), RESULT_SUCCESS);
        fake().script().outputOverride = c.loggerOutput;

        ASSERT_EQ(startAs(10), RESULT_SUCCESS);
        EXPECT_EQ(timerEnabled(10), c.armed);
        fake().script().outputOverride.reset();
        EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    }
}

TEST_F(RecordingTimerTest, RetryRearmsForTheFullDuration) {
    fake().script().startRecordResult = -16;
    ASSERT_EQ(startRecording(10, 0, 2), -16);
    // Shorten what is left, then retry: the retry arms afresh.
    underLock([&] {
        itimerspec shorter{};
        shorter.it_value.tv_sec = 100;
        return timer_settime(handler(10)->mTimerId, 0, &shorter, nullptr);
    });
    fake().script().startRecordResult = 0;
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    EXPECT_GT(remainingSeconds(10), 3590);
    EXPECT_EQ(logCount("start recording timer with 3600"), 2u);
}

TEST_F(RecordingTimerTest, FailedControllerStartLeavesTimerWhoseExpiryStops) {
    fake().script().startRecordResult = -16;
    ASSERT_EQ(startRecording(10, 0, 2), -16);
    EXPECT_TRUE(timerEnabled(10));
    EXPECT_EQ(logTexts(), (Names{"startRecord for 10", "start recording timer with 3600",
                                 "fail to start recording, ret = -16"}));

    fake().clearLog();
    expire(10);
    EXPECT_EQ(logTexts(), (Names{"stop recording for 10", "release logging buffer",
                                 "recording timer is enabled, disable it"}));
    EXPECT_EQ(fake().logger(1)->releases, 1);
    EXPECT_FALSE(timerEnabled(10));
}

TEST_F(RecordingTimerTest, RefusedStopStillDisarmsTheRollingLogTimer) {
    ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
    fake().script().stopRecordResult = -110;
    fake().clearLog();
    EXPECT_EQ(stopAs(10), -110);
    EXPECT_EQ(logTexts(), (Names{"stop recording for 10", "fail to stop recording",
                                 "recording timer is enabled, disable it"}));
    EXPECT_FALSE(timerEnabled(10));
    EXPECT_EQ(fake().logger(1)->releases, 0);
}

TEST_F(RecordingTimerTest, TimerThatWasNotCreatedCannotBeArmed) {
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    setLevel(10, 0);
    ASSERT_EQ(setOutputAs(10, 2), RESULT_SUCCESS);
    ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
    underLock([&] { return handler(10)->mTimerCreated = false; });
    fake().clearLog();

    EXPECT_EQ(startAs(10), RESULT_SYSTEM_ERROR);
    EXPECT_EQ(logTexts(),
              (Names{"startRecord for 10", "fail to start timer", "fail to start timer"}));
    EXPECT_EQ(logLines()[1].level, 4);
    EXPECT_EQ(logLines()[2].level, 4);
    EXPECT_EQ(callCount("startRecord"), 0u) << "the controller is not asked to record";
    EXPECT_FALSE(timerEnabled(10));

    fake().clearLog();
    EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_EQ(logTexts().back(), "recording timer is already disarmed");
    underLock([&] { return handler(10)->mTimerCreated = true; });  // the destructor deletes it
}

// The race test below covers the expiry path under ThreadSanitizer instead.
TEST_F(RecordingTimerTest, ExpiryStopsTheRecordingOnItsOwnThread) {
    if (!kRealTimerExpiries) GTEST_SKIP() << "real timer expiries cannot run under ThreadSanitizer";
    ASSERT_EQ(openAs(10), RESULT_SUCCESS);
    setLevel(10, 0);
    underLock([&] { return handler(10)->mRecordDuration = 1; });
    ASSERT_EQ(setOutputAs(10, 2), RESULT_SUCCESS);
    ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    EXPECT_EQ(logCount("start recording timer with 1"), 1u);

    // Nothing on this thread stops it.
    ASSERT_TRUE(waitUntil([] { return fake().logger(1)->releases == 1; }));
    EXPECT_TRUE(waitUntil([] { return logCount("recording timer is already disarmed") == 1; }));
    EXPECT_FALSE(fake().logger(1)->recording);
    EXPECT_FALSE(timerEnabled(10));
    EXPECT_TRUE(logContainsInOrder({"stop recording for 10", "release logging buffer",
                                    "recording timer is already disarmed"}));

    // The client is not told; its own stop asks the controller again.
    EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_EQ(callCount("stopRecord"), 2u);
}

TEST_F(RecordingTimerTest, ExpiryOnAnotherThreadSerialisesWithClientCalls) {
    ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
    ASSERT_EQ(startRecording(20, 0, 2), RESULT_SUCCESS);
    std::atomic<bool> expired{false};
    std::thread timerThread([&] {
        expire(10);
        expired = true;
    });
    // Client 20 keeps calling meanwhile.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(stopAs(20), RESULT_SUCCESS);
        EXPECT_EQ(prepareAs(20), RESULT_SUCCESS);
        EXPECT_EQ(startAs(20), RESULT_SUCCESS);
    }
    timerThread.join();
    EXPECT_TRUE(expired);
    // The client is not told; its own stop asks the controller again.
    EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_FALSE(fake().logger(1)->recording);
    EXPECT_EQ(fake().logger(1)->releases, 2) << "the expiry and the client each stopped once";
    EXPECT_FALSE(timerEnabled(10));
    EXPECT_TRUE(timerEnabled(20));
}

TEST_F(RecordingTimerTest, ExpiryStopsTheHandlersCurrentPid) {
    ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
    // As a hand-over leaves it, the handler names another client now.
    underLock([&] { return handler(10)->mPid = 30; });
    fake().clearLog();
    expire(10);
    ASSERT_GE(logTexts().size(), 2u);
    EXPECT_EQ(logTexts()[0], "no client for 30");
    EXPECT_EQ(logTexts()[1], "stop recording for 30");
    underLock([&] { return handler(10)->mPid = 10; });
}

// Client 10's expiry is on its way while client 10 takes over client 20's saved session: by
// the time the expiry gets the lock, 10's former handler has left the table and the session
// it took over sits under pid 10. The expiry must not stop that session.
TEST_F(RecordingTimerTest, ExpiryOfAReplacedHandlerLeavesTheTakenOverSessionAlone) {
    ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
    ASSERT_EQ(startRecording(20, 255, 2), RESULT_SUCCESS);
    int32_t saved = as(20, [&] {
        int32_t id = -1;
        service->saveSession([&](int32_t, int32_t sessionId) { id = sessionId; });
        return id;
    });
    ASSERT_EQ(saved, 20);

    pthread_mutex_t& lock = PanelSquireTestPeer::lock(*service);
    pthread_mutex_lock(&lock);
    sp<Handler> former = handler(10);
    const int32_t before = former->getStrongCount();
    uint64_t token = former->mTimerToken;
    std::thread timerThread = deliverExpiry(token);
    // The expiry holds the handler and waits for the lock.
    EXPECT_TRUE(waitUntil([&] { return former->getStrongCount() > before; }));
    EXPECT_EQ(as(10, [&] { return int32_t(service->restoreSession(20)); }), RESULT_SUCCESS);
    former.clear();
    pthread_mutex_unlock(&lock);
    timerThread.join();

    EXPECT_TRUE(fake().logger(2)->recording) << "the taken-over session is still recording";
    EXPECT_EQ(fake().logger(2)->releases, 0);
    EXPECT_EQ(as(10, [&] { return int32_t(service->stopRecord()); }), RESULT_SUCCESS);
    service->cleanUpResourceHandler(10);
}

// However the level-0 rolling log ends, its hour is over with it: an expiry that arrives
// afterwards (it fired while the lock was taken) leaves the client's next recording alone.
TEST_F(RecordingTimerTest, EndedRecordingsLimitNeverEndsTheNextOne) {
    struct Case {
        const char* name;
        std::function<void()> end;
    } cases[] = {
            {"close", [this] { as(10, [&] { return service->close(); }); }},
            {"stop after a preparation on another output",
             [this] {
                 EXPECT_EQ(setOutputAs(10, 0), RESULT_SUCCESS);
                 prepareAs(10);
                 EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
             }},
            {"close after a preparation on another output",
             [this] {
                 EXPECT_EQ(setOutputAs(10, 0), RESULT_SUCCESS);
                 prepareAs(10);
                 as(10, [&] { return service->close(); });
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
        ASSERT_TRUE(timerEnabled(10));
        c.end();
        EXPECT_FALSE(timerEnabled(10));

        ASSERT_EQ(setOutputAs(10, 0), RESULT_SUCCESS);
        ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
        ASSERT_EQ(startAs(10), RESULT_SUCCESS);
        const size_t stopsBefore = callCount("stopRecord");
        expire(10);
        EXPECT_EQ(callCount("stopRecord"), stopsBefore) << "the stale expiry stopped a recording";
        EXPECT_TRUE(fake().logger(1)->recording);
        EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    }
}

// An expiry that fired for one arming and waited while the client stopped and armed a new
// level-0 rolling log is stale: it belongs to an hour that is over.
TEST_F(RecordingTimerTest, ExpiryOfAnEarlierArmingLeavesTheNextRecordingAlone) {
    ASSERT_EQ(startRecording(10, 0, 2), RESULT_SUCCESS);
    const uint64_t firstArming = underLock([&] { return handler(10)->mTimerToken; });
    ASSERT_EQ(stopAs(10), RESULT_SUCCESS);
    ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
    ASSERT_EQ(startAs(10), RESULT_SUCCESS);
    ASSERT_TRUE(timerEnabled(10));

    const size_t stopsBefore = callCount("stopRecord");
    Handler::timerCallback(expiryValue(firstArming));
    EXPECT_EQ(callCount("stopRecord"), stopsBefore) << "the stale expiry stopped a recording";
    EXPECT_TRUE(fake().logger(1)->recording);
    EXPECT_TRUE(timerEnabled(10));

    // The current arming's expiry still ends it.
    expire(10);
    EXPECT_FALSE(fake().logger(1)->recording);
}

// A refused level-0 rolling-log start leaves its hour armed; a later start that arms no limit
// of its own ends it, so that the hour never ends that later recording.
TEST_F(RecordingTimerTest, StartThatArmsNoLimitEndsAPendingOne) {
    struct Case {
        const char* name;
        uint32_t level;
        int32_t output;
    } cases[] = {
            {"a dump file", 0, 0},
            {"a rolling log at another level", 255, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().reset();
        service = newService();
        fake().script().startRecordResult = -16;
        ASSERT_EQ(startRecording(10, 0, 2), -16);
        ASSERT_TRUE(timerEnabled(10));
        fake().script().startRecordResult = 0;

        setLevel(10, c.level);
        ASSERT_EQ(setOutputAs(10, c.output), RESULT_SUCCESS);
        ASSERT_EQ(prepareAs(10), RESULT_SUCCESS);
        fake().clearLog();
        ASSERT_EQ(startAs(10), RESULT_SUCCESS);
        EXPECT_TRUE(logContainsInOrder({"startRecord for 10",
                                        "recording timer is enabled, disable it"}));
        EXPECT_FALSE(timerEnabled(10));

        const size_t stopsBefore = callCount("stopRecord");
        expire(10);
        EXPECT_EQ(callCount("stopRecord"), stopsBefore) << "the earlier hour ended this recording";
        EXPECT_TRUE(fake().logger(1)->recording);
        EXPECT_EQ(stopAs(10), RESULT_SUCCESS);
    }
}

TEST_F(RecordingTimerTest, ExpiryNeverReachesAHandlerBeingDestroyed) {
    sp<Handler> doomed = new Handler(service, 77);
    const sigval value = expiryValue(doomed->mTimerToken);
    doomed.clear();
    fake().clearLog();

    Handler::timerCallback(value);
    EXPECT_TRUE(logTexts().empty());
    EXPECT_TRUE(fake().calls().empty());
}

}  // namespace
}  // namespace panelsquire_test
