/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Saving a rolling-log session and handing it over: what may be saved, the restore's cases,
 * the hand-over's steps, and what the taker gets.
 */

#include <gtest/gtest.h>
#include <time.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ClientRecordTestSupport.h"

namespace panelsquire_test {
namespace {

using codes::RESULT_FAILURE;
using codes::RESULT_SUCCESS;
using Texts = std::vector<std::string>;

// Only a recording into the rolling log can be saved. The dump file serves as the output that
// cannot, and as a plain recording for a taker to lose in the hand-over.
constexpr int kDumpFile = glintPad::DataLogger::OUTPUT_DUMP_FILE;
constexpr int kRollingLog = glintPad::DataLogger::OUTPUT_ROLLING_LOG;
// The saver's pid doubles as the id of its session: a save by 300 answers 300, and that number is
// what the taker passes to restoreSession.
constexpr int32_t kSaver = 300;
constexpr int32_t kTaker = 400;

// The helpers call the service under a given pid and return logger ids rather than pointers. An id
// can still be looked up in the fake after the hand-over has destroyed the logger or moved it to
// another record.
class SessionHandoverTest : public ClientRecordTest {
  protected:
    // Opens pid and starts a recording into output through the service; the logger's id.
    int startRecordingAs(int32_t pid, int output) {
        // The order is required. The output is stored for the next preparation, so it must be set
        // before prepareRecord, and a record that was only opened has no logger yet.
        EXPECT_EQ(openAs(pid), RESULT_SUCCESS);
        EXPECT_EQ(as(pid, [&] { return int32_t(service->setRecordOutput(output)); }),
                  RESULT_SUCCESS);
        EXPECT_EQ(as(pid, [&] { return int32_t(service->prepareRecord()); }), RESULT_SUCCESS);
        EXPECT_EQ(as(pid, [&] { return int32_t(service->startRecord()); }), RESULT_SUCCESS);
        return loggerIdOf(pid);
    }

    int loggerIdOf(int32_t pid) {
        sp<Handler> h = handler(pid);
        // Answers 0 when the pid has no record.
        return h == nullptr ? 0 : fake().idOf(h->getLogger());
    }

    std::pair<int32_t, int32_t> saveAs(int32_t pid) {
        std::pair<int32_t, int32_t> answer{0, 0};
        int calls = 0;
        // The answer comes through a callback, so the calls are counted: it must come exactly
        // once, before saveSession returns. The initial session id of 0 is neither a saver's pid
        // nor the -1 of a failure, so an answer that never came cannot match an expected one.
        as(pid, [&] {
            return service->saveSession([&](int32_t result, int32_t sessionId) {
                answer = {result, sessionId};
                ++calls;
            });
        });
        EXPECT_EQ(calls, 1);
        return answer;
    }

    int32_t restoreAs(int32_t pid, int32_t sessionId) {
        return as(pid, [&] { return int32_t(service->restoreSession(sessionId)); });
    }

    // The saver records into the rolling log and saves; the logger's id.
    int savedSession() {
        const int loggerId = startRecordingAs(kSaver, kRollingLog);
        // Checks the save on the way, so a test that builds on a saved session does not go on
        // silently without one.
        EXPECT_EQ(saveAs(kSaver), std::make_pair(RESULT_SUCCESS, kSaver));
        return loggerId;
    }

    // Runs fn as a call from pid of user uid.
    template <typename Fn>
    static int32_t asUser(int32_t pid, uid_t uid, Fn fn) {
        ::android::hardware::CallingIdentityScope scope(pid, uid);
        // The assumed identity lasts until fn has returned, so each service call made inside it
        // comes from this pid and uid.
        return fn();
    }

    // pid of user uid opens, records into the rolling log and saves; the logger's id.
    int savedSessionOf(int32_t pid, uid_t uid) {
        // Opening, recording and saving all run under one identity, because the restore later
        // compares the taker's user with the session's. The returned id only satisfies asUser,
        // which expects an int32_t.
        asUser(pid, uid, [&] {
            EXPECT_EQ(int32_t(service->open()), RESULT_SUCCESS);
            EXPECT_EQ(int32_t(service->setRecordOutput(kRollingLog)), RESULT_SUCCESS);
            EXPECT_EQ(int32_t(service->prepareRecord()), RESULT_SUCCESS);
            EXPECT_EQ(int32_t(service->startRecord()), RESULT_SUCCESS);
            int32_t id = 0;
            service->saveSession([&](int32_t, int32_t sessionId) { id = sessionId; });
            EXPECT_EQ(id, pid);
            return id;
        });
        return loggerIdOf(pid);
    }

    // Calls named name for the logger with this id.
    static size_t loggerCalls(const std::string& name, int loggerId) {
        // The fake's list of calls goes on growing during a test. A caller interested in one
        // operation takes the count before and after it and compares the difference.
        size_t count = 0;
        for (const glintPad::fake::Call& call : fake().calls()) {
            count += call.name == name && call.loggerId == loggerId ? 1 : 0;
        }
        return count;
    }
};

// A failed save answers the id -1, which names no session: restoring -1 fails as well.
const std::pair<int32_t, int32_t> kFailedSave{RESULT_FAILURE, -1};

// Two stages of having nothing to save. Without a record both the lookup and the logger check log
// a line; after opening, only the logger check does. Neither may mark the record as saved.
TEST_F(SessionHandoverTest, SaveWithoutHandlerOrLoggerFails) {
    EXPECT_EQ(saveAs(kSaver), kFailedSave);
    EXPECT_EQ(logTexts(),
              (Texts{"saveSession E", "no client for 300", "logger is not allocated for 300"}));
    EXPECT_EQ(logLevels(), (std::vector<int>{1, 4, 4}));

    EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
    fake().clearLog();
    EXPECT_EQ(saveAs(kSaver), kFailedSave);
    EXPECT_EQ(logTexts(), (Texts{"saveSession E", "logger is not allocated for 300"}));
    EXPECT_FALSE(handler(kSaver)->getSessionState());
}

// Both conditions must hold, and each case breaks one. The output is checked first: a dump file is
// refused without asking for the state, hence 0 queries, while a prepared rolling-log logger is
// asked once and refused because it is not recording.
TEST_F(SessionHandoverTest, SaveNeedsARollingLogRecordingInProgress) {
    struct Case {
        const char* name;
        int output;
        bool started;
        size_t stateQueries;
    } cases[] = {
            {"prepared, not started", kRollingLog, false, 1},
            {"recording into a dump file", kDumpFile, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drainClients();
        fake().reset();
        EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
        as(kSaver, [&] { return int32_t(service->setRecordOutput(c.output)); });
        EXPECT_EQ(as(kSaver, [&] { return int32_t(service->prepareRecord()); }), RESULT_SUCCESS);
        if (c.started) {
            EXPECT_EQ(as(kSaver, [&] { return int32_t(service->startRecord()); }), RESULT_SUCCESS);
        }
        const int loggerId = loggerIdOf(kSaver);
        fake().clearLog();
        // Earlier steps may have asked for the state too, so only the queries made by the save
        // itself are counted.
        const size_t queriesBefore = loggerCalls("getState", loggerId);

        EXPECT_EQ(saveAs(kSaver), kFailedSave);
        EXPECT_EQ(logTexts(), (Texts{"saveSession E", "saveSession X, ret = 1073741824"}));
        // The state is asked only of a rolling-log logger.
        EXPECT_EQ(loggerCalls("getState", loggerId) - queriesBefore, c.stateQueries);
        EXPECT_FALSE(handler(kSaver)->getSessionState());
    }
}

// What the logger says decides, not the output setting stored for the next preparation.
TEST_F(SessionHandoverTest, SaveAsksTheLoggerForItsOutputAndState) {
    // The first two cases change the stored output after the start, which must make no difference.
    // The other three leave it alone and change the logger's answer instead. In the third,
    // everything was set up for a dump file, yet the save succeeds because getOutput says rolling
    // log.
    struct Case {
        const char* name;
        int prepared;                     // the output the recording was prepared for
        int storedAfter;                  // setRecordOutput after the start
        std::optional<int> loggerOutput;  // what getOutput answers instead
        std::optional<int> loggerState;   // what getState answers instead
        bool saved;
    } cases[] = {
            {"rolling log, another output stored since", kRollingLog, kDumpFile, {}, {}, true},
            {"dump file, the rolling log stored since", kDumpFile, kRollingLog, {}, {}, false},
            {"logger says rolling log", kDumpFile, kDumpFile, kRollingLog, {}, true},
            {"logger says dump file", kRollingLog, kRollingLog, kDumpFile, {}, false},
            {"logger says prepared", kRollingLog, kRollingLog, {}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drainClients();
        fake().reset();
        startRecordingAs(kSaver, c.prepared);
        EXPECT_EQ(as(kSaver, [&] { return int32_t(service->setRecordOutput(c.storedAfter)); }),
                  RESULT_SUCCESS);
        // Set only after the recording has started, so that preparing and starting run on the
        // logger's own answers and the save alone meets the changed ones.
        fake().script().outputOverride = c.loggerOutput;
        fake().script().stateOverride = c.loggerState;

        EXPECT_EQ(saveAs(kSaver), c.saved ? std::make_pair(RESULT_SUCCESS, kSaver) : kFailedSave);
        EXPECT_EQ(handler(kSaver)->getSessionState(), c.saved);
        fake().script().outputOverride.reset();
        fake().script().stateOverride.reset();
        // Clean-up spares a record marked as saved. Dropping the flag makes it an ordinary record
        // again before the next pass.
        underLock([&] { handler(kSaver)->setSessionState(false); });
    }
}

// Saving is repeatable: a second save answers the same id and leaves the flag set rather than
// toggling it.
TEST_F(SessionHandoverTest, SaveWhileRecordingAnswersThePidAgainAndAgain) {
    startRecordingAs(kSaver, kRollingLog);
    fake().clearLog();
    EXPECT_EQ(saveAs(kSaver), std::make_pair(RESULT_SUCCESS, kSaver));
    EXPECT_EQ(logTexts(), (Texts{"saveSession E", "saveSession X, ret = 0"}));
    EXPECT_TRUE(handler(kSaver)->getSessionState());
    EXPECT_EQ(saveAs(kSaver), std::make_pair(RESULT_SUCCESS, kSaver));
    EXPECT_TRUE(handler(kSaver)->getSessionState());
}

// A caller naming its own pid still has the session, so there is no hand-over: the saved flag is
// cleared and the recording goes on. An unsaved record gets the same answer and the same log
// lines.
TEST_F(SessionHandoverTest, RestoringTheOwnIdSucceedsAndUnsaves) {
    for (bool saved : {true, false}) {
        SCOPED_TRACE(saved);
        drainClients();
        fake().reset();
        startRecordingAs(kSaver, kRollingLog);
        if (saved) saveAs(kSaver);
        fake().clearLog();

        EXPECT_EQ(restoreAs(kSaver, kSaver), RESULT_SUCCESS);
        EXPECT_EQ(logTexts(), (Texts{"restoreSession E",
                                     "300 is still the current session. not need to restore",
                                     "restoreSession X ret = 0"}));
        EXPECT_FALSE(handler(kSaver)->getSessionState());
        EXPECT_TRUE(fake().logger(1)->recording);
    }
    // Without a handler there is nothing to clear.
    EXPECT_EQ(restoreAs(77, 77), RESULT_SUCCESS);
}

// Ids -1 and 555 have no record at all, while 400 has a live one that was never saved, hence its
// different line. All three fail alike for the caller.
TEST_F(SessionHandoverTest, RestoreOfAnAbsentOrUnsavedIdChangesNothing) {
    const int saverLogger = savedSession();
    const int otherLogger = startRecordingAs(kTaker, kDumpFile);
    // Held to compare identity afterwards: the same pids in the table would not show whether a
    // handler had been replaced.
    sp<Handler> saver = handler(kSaver);
    sp<Handler> other = handler(kTaker);
    struct Case {
        int32_t sessionId;
        const char* line;
    } cases[] = {
            {-1, "no saved session for -1"},
            {555, "no saved session for 555"},
            {kTaker, "can't find the saved session with 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionId);
        fake().clearLog();
        EXPECT_EQ(restoreAs(501, c.sessionId), RESULT_FAILURE);
        EXPECT_EQ(logTexts(),
                  (Texts{"restoreSession E", c.line, "restoreSession X ret = 1073741824"}));
        EXPECT_EQ(logLevels(), (std::vector<int>{1, 4, 1}));
    }
    // The failed caller 501 gets no record either, and both recordings go on.
    EXPECT_EQ(pids(), (std::vector<int32_t>{kSaver, kTaker}));
    EXPECT_EQ(handler(kSaver), saver);
    EXPECT_EQ(handler(kTaker), other);
    EXPECT_TRUE(saver->getSessionState());
    EXPECT_TRUE(fake().logger(saverLogger)->recording);
    EXPECT_TRUE(fake().logger(otherLogger)->recording);
}

// Only the saver's user, or root, may take a session over; anyone else is answered as if
// there were no such session, saved or not, whether the saver is alive or has exited.
TEST_F(SessionHandoverTest, OnlyTheSaversUserOrRootMayRestore) {
    constexpr uid_t kOwner = 1000;
    constexpr uid_t kStranger = 1001;
    // Each refusal is tried with the saver alive and exited, because the session is kept in a
    // different place in each: under the saver's pid in the table, or among the sessions without a
    // process.
    struct Case {
        const char* name;
        uid_t taker;
        bool saverExited;
        bool allowed;
    } cases[] = {
            {"another user, saver alive", kStranger, false, false},
            {"another user, saver exited", kStranger, true, false},
            {"the same user, saver exited", kOwner, true, true},
            {"root, saver alive", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drainClients();
        fake().reset();
        const int savedLogger = savedSessionOf(kSaver, kOwner);
        if (c.saverExited) exitWatch->exit(kSaver);
        asUser(kTaker, c.taker, [&] { return int32_t(service->open()); });
        // Remembered to show that a refused restore does not cost the taker its own record, as a
        // successful one would.
        sp<Handler> takersOwn = handler(kTaker);
        fake().clearLog();

        const int32_t answer =
                asUser(kTaker, c.taker, [&] { return int32_t(service->restoreSession(kSaver)); });
        if (c.allowed) {
            EXPECT_EQ(answer, RESULT_SUCCESS);
            EXPECT_EQ(loggerIdOf(kTaker), savedLogger);
            // The owner changes with the hand-over. After root takes the session its uid is 0, so
            // a later restore would be judged by root's identity and no longer by the saver's
            // 1000.
            EXPECT_EQ(handler(kTaker)->mUid, c.taker) << "the session is its taker's now";
            continue;
        }
        EXPECT_EQ(answer, RESULT_FAILURE);
        EXPECT_EQ(logTexts(),
                  (Texts{"restoreSession E",
                         "the client 400 of uid 1001 may not restore the session 300 of uid 1000",
                         "restoreSession X ret = 1073741824"}));
        EXPECT_EQ(logLevels(), (std::vector<int>{1, 3, 1}));
        EXPECT_EQ(handler(kTaker), takersOwn);
        // The refused session must still be where it was, still saved and still recording, so that
        // its rightful user can restore it later.
        sp<Handler> saved = c.saverExited ? unownedSession(kSaver) : handler(kSaver);
        ASSERT_NE(saved, nullptr);
        EXPECT_TRUE(saved->getSessionState());
        EXPECT_TRUE(fake().logger(savedLogger)->recording);
    }

    // Another user's live client that saved nothing: no hint that it is there.
    drainClients();
    asUser(kSaver, kOwner, [&] { return int32_t(service->open()); });
    fake().clearLog();
    EXPECT_EQ(asUser(kTaker, kStranger, [&] { return int32_t(service->restoreSession(kSaver)); }),
              RESULT_FAILURE);
    // This line would reveal that pid 300 has a live record. A stranger's attempt yields the level
    // 3 refusal instead, with the same levels and the same answer as for a session that really is
    // saved.
    EXPECT_EQ(logCount("can't find the saved session with 300"), 0u);
    EXPECT_EQ(logLevels(), (std::vector<int>{1, 3, 1}));
}

// A saved session whose client has exited belongs to no process: the next process to get
// the saver's pid opens a record of its own and records beside the session, which stays for
// a restore and ends by its own time limit, not by that process.
TEST_F(SessionHandoverTest, SaversPidReusedAfterItsExitGetsARecordOfItsOwn) {
    for (bool saverLinked : {false, true}) {
        SCOPED_TRACE(saverLinked ? "saver linked" : "saver unlinked");
        drainClients();
        fake().reset();
        sp<FakeRemoteCallback> saverCallback;
        if (saverLinked) saverCallback = openAndWatch(kSaver);
        // For the linked saver this is a second open of the same record; for the unlinked one it
        // is the first.
        EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
        sp<Handler> saved = handler(kSaver);
        underLock([&] { saved->mLevel = 0; });  // its recording has an hour
        const int savedLogger = savedSession();
        // A linked saver is told of twice, by its link and by its exit, and an unlinked one by its
        // exit alone. Either way the session must end up without a process.
        if (saverCallback != nullptr) saverCallback->die();
        exitWatch->exit(kSaver);
        fake().clearLog();

        // The next process with the pid.
        EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
        // This line would mean that the open found the session under pid 300 and gave it to the
        // wrong process.
        EXPECT_EQ(logCount("client pid 300 is already registered"), 0u);
        sp<Handler> fresh = handler(kSaver);
        ASSERT_NE(fresh, nullptr);
        EXPECT_NE(fresh, saved);
        // The fresh record starts with no logger and level 255, inheriting nothing from the
        // session, whose level is 0.
        EXPECT_EQ(fresh->getLogger(), nullptr);
        EXPECT_EQ(fresh->mLevel, 255u);
        EXPECT_EQ(as(kSaver, [&] { return int32_t(service->setRecordOutput(kDumpFile)); }),
                  RESULT_SUCCESS);
        EXPECT_EQ(as(kSaver, [&] { return int32_t(service->prepareRecord()); }), RESULT_SUCCESS);
        EXPECT_EQ(as(kSaver, [&] { return int32_t(service->startRecord()); }), RESULT_SUCCESS);
        const int freshLogger = loggerIdOf(kSaver);
        EXPECT_NE(freshLogger, savedLogger);
        EXPECT_TRUE(fake().logger(savedLogger)->recording);

        // The session's hour ends the session only.
        const uint64_t token = underLock([&] { return saved->mTimerToken; });
        // Delivers the expiry by hand. Both records came from pid 300, so the pid could not tell
        // them apart; the token belongs to the session's record, and only that recording may stop.
        Handler::timerCallback(expiryValue(token));
        EXPECT_FALSE(fake().logger(savedLogger)->recording);
        EXPECT_TRUE(fake().logger(freshLogger)->recording);

        // That process's exit leaves the session for a restore, by any process of its user.
        exitWatch->exit(kSaver);
        EXPECT_TRUE(pids().empty());
        // The expiry ended the recording but not the session, so the restore that follows still
        // succeeds and hands over the very same handler.
        EXPECT_EQ(unownedSession(kSaver), saved);
        EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
        EXPECT_EQ(handler(kTaker), saved);
        EXPECT_TRUE(unownedSessionIds().empty());
        // Releases the test's references, so neither handler is kept into the next pass, which
        // resets the fake.
        saved.clear();
        fresh.clear();
    }
}

// A service that stops ends every recording, so that each file ends whole: a session that
// belongs to no process included, beside the record of the process that got its pid.
TEST_F(SessionHandoverTest, StoppingEveryRecordingReachesASessionOfNoProcess) {
    // The session is without a process once 300 exits, and the same pid then records again. Two
    // recordings thus stem from one pid, and a stop that went only through the table of pids would
    // reach just the second.
    const int savedLogger = savedSession();
    exitWatch->exit(kSaver);
    const int ownLogger = startRecordingAs(kSaver, kDumpFile);
    ASSERT_NE(ownLogger, savedLogger);

    service->stopAllRecordings();
    EXPECT_FALSE(fake().logger(savedLogger)->recording);
    EXPECT_FALSE(fake().logger(ownLogger)->recording);
    // Stopped and released exactly once.
    EXPECT_EQ(fake().logger(savedLogger)->releases, 1);
}

TEST_F(SessionHandoverTest, HandOverStopsAndDropsTheTakersFormerHandler) {
    const int savedLogger = savedSession();
    sp<Handler> saved = handler(kSaver);
    const int formerLogger = startRecordingAs(kTaker, kDumpFile);
    fake().clearLog();
    // The taker's former recording has made calls already. Only those from this index on belong to
    // the hand-over.
    const size_t callsBefore = fake().calls().size();

    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);

    // The former recording is stopped before the session is restored, and the former logger is
    // deleted only after the saved handler has taken its place. The address in the third line
    // shows that the logger passes on unchanged.
    EXPECT_EQ(logTexts(),
              (Texts{"restoreSession E", "close: recording is stopped. release logger",
                     "logger for 300 is " + addressText(saved->getLogger()),
                     "session is restored for 300", "delete logger for 400",
                     "ClientResourceHandler for 400 is deleted", "restoreSession X ret = 0"}));
    // The table is one entry shorter; the saved handler is the taker's now.
    EXPECT_EQ(pids(), std::vector<int32_t>{kTaker});
    EXPECT_EQ(handler(kTaker), saved);
    // The handler itself moves, so the pid inside it must change together with its key in the
    // table. Later log lines and notifications go by this field, and the saved flag is cleared
    // because the session has an owner again.
    EXPECT_EQ(saved->mPid.load(), kTaker);
    EXPECT_FALSE(saved->getSessionState());

    // The former logger was stopped and released before it was deleted.
    const std::vector<glintPad::fake::Call> calls = fake().calls();
    std::vector<std::string> formerCalls;
    for (size_t i = callsBefore; i < calls.size(); ++i) {
        // State queries are left out because they change nothing; what remains are the steps that
        // end the former logger, in their order.
        if (calls[i].loggerId == formerLogger && calls[i].name != "getState") {
            formerCalls.push_back(calls[i].name);
        }
    }
    EXPECT_EQ(formerCalls, (std::vector<std::string>{"stopRecord", "release", "~DataLogger"}));
    EXPECT_FALSE(fake().logger(formerLogger)->destroyedWhileRecording);
    // The taken-over recording goes on, neither stopped nor restarted.
    for (size_t i = callsBefore; i < calls.size(); ++i) {
        // Not one call may reach the saved logger during the hand-over, not even a query, so the
        // recording cannot have been interrupted.
        EXPECT_NE(calls[i].loggerId, savedLogger) << calls[i].name;
    }
    EXPECT_TRUE(fake().logger(savedLogger)->recording);
}

TEST_F(SessionHandoverTest, FormerHandlersLinkDoesNotEndTheTakenSession) {
    // The taker watched its former handler; an operation in progress still holds that
    // handler when the hand-over drops it from the table.
    EXPECT_EQ(openAs(kTaker), RESULT_SUCCESS);
    sp<FakeRemoteCallback> formerCallback = new FakeRemoteCallback();
    EXPECT_EQ(registerAs(kTaker, formerCallback), RESULT_SUCCESS);
    // The link refers to the handler only weakly. This reference stands for the operation in
    // progress and lets the notification arrive after the table has dropped the handler.
    sp<Handler> former = handler(kTaker);
    const int savedLogger = savedSession();
    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    ASSERT_NE(handler(kTaker), former);
    fake().clearLog();

    // The notification names pid 400, which now belongs to the taken-over session. Cleaning up by
    // pid alone would end that recording; the handler has to notice that it is no longer the
    // record in the table.
    formerCallback->die();

    EXPECT_EQ(logTexts(),
              (Texts{"the client 400 is died",
                     "the record of the client 400 was replaced, nothing to clean up"}));
    EXPECT_EQ(pids(), std::vector<int32_t>{kTaker});
    EXPECT_TRUE(fake().logger(savedLogger)->recording);
}

// The taker only prepared its recording, so the logger exists but does not record. The hand-over
// has to look at the state first and go straight to the release.
TEST_F(SessionHandoverTest, FormerLoggerThatIsNotRecordingIsReleasedNotStopped) {
    savedSession();
    EXPECT_EQ(openAs(kTaker), RESULT_SUCCESS);
    EXPECT_EQ(as(kTaker, [&] { return int32_t(service->setRecordOutput(kDumpFile)); }),
              RESULT_SUCCESS);
    EXPECT_EQ(as(kTaker, [&] { return int32_t(service->prepareRecord()); }), RESULT_SUCCESS);
    const int formerLogger = loggerIdOf(kTaker);
    // A controller asked to stop a logger it does not record into refuses.
    fake().script().stopRecordResult = -2;
    fake().clearLog();
    const size_t callsBefore = fake().calls().size();

    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    // With the scripted refusal a needless stop would fail. No level 4 line, and no stopRecord
    // among the calls below, show that none was attempted.
    for (const glintPad::fake::LogLine& line : logLines()) EXPECT_NE(line.level, 4) << line.text;
    std::vector<std::string> formerCalls;
    const std::vector<glintPad::fake::Call> calls = fake().calls();
    for (size_t i = callsBefore; i < calls.size(); ++i) {
        if (calls[i].loggerId == formerLogger && calls[i].name != "getState") {
            formerCalls.push_back(calls[i].name);
        }
    }
    EXPECT_EQ(formerCalls, (std::vector<std::string>{"release", "~DataLogger"}));
}

// The taken-over session is the taker's: when the taker exits before it links the session's
// record, the session ends and can be neither lost nor restored, also when the saver had
// linked it, as the project's own client always does.
TEST_F(SessionHandoverTest, TakerThatExitsBeforeLinkingTheSessionEndsIt) {
    // Neither earlier link may count as a link of the taken-over record. The taker's former link
    // points at the replaced handler, and the saver's link was made for another process. With both
    // set, the exit of 400 must still clean up as if there were no link.
    struct Case {
        const char* name;
        bool takerLinkedItsFormerRecord;
        bool saverLinked;
    } cases[] = {
            {"no former record, saver unlinked", false, false},
            {"former record linked, saver unlinked", true, false},
            {"no former record, saver linked", false, true},
            {"former record linked, saver linked", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drainClients();
        fake().reset();
        sp<FakeRemoteCallback> formerCallback;
        if (c.takerLinkedItsFormerRecord) formerCallback = openAndWatch(kTaker);
        sp<FakeRemoteCallback> saverCallback;
        if (c.saverLinked) saverCallback = openAndWatch(kSaver);
        const int savedLogger = savedSession();
        // The saver goes first and leaves the session without a process, so the taker picks it up
        // from there and not from the table.
        if (saverCallback != nullptr) saverCallback->die();
        exitWatch->exit(kSaver);
        ASSERT_NE(unownedSession(kSaver), nullptr) << "a saved session outlives its client";

        EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
        exitWatch->exit(kTaker);
        // The former record's notification arrives late and finds nothing left to clean up. The
        // exit before it has already ended the session, which the single log line below confirms.
        if (formerCallback != nullptr) formerCallback->die();

        EXPECT_TRUE(pids().empty());
        EXPECT_EQ(logCount("the client 400 exited without a death link, cleaning up"), 1u);
        EXPECT_FALSE(fake().logger(savedLogger)->alive);
        EXPECT_FALSE(fake().logger(savedLogger)->destroyedWhileRecording);
        EXPECT_EQ(exitWatch->watching(kTaker), 0u);
    }
}

// A failed stop does not hold up the hand-over: the restore answers success and the former handler
// is dropped all the same.
TEST_F(SessionHandoverTest, RefusedStopOfTheFormerLoggerStillDropsItsHandler) {
    savedSession();
    const int formerLogger = startRecordingAs(kTaker, kDumpFile);
    // Any result other than success will do; the 7 reappears in the log line, which shows that it
    // is passed through.
    fake().script().stopRecordResult = 7;
    fake().clearLog();

    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    EXPECT_TRUE(logContainsInOrder({"restoreSession E",
                                    "fail to stop recording of 400 before the hand-over, ret = 7",
                                    "session is restored for 300", "delete logger for 400"}));
    EXPECT_EQ(logCount("close: recording is stopped. release logger"), 0u);
    // A copy of the fake's record. Zero releases show that the release is skipped when the stop
    // was refused, so the logger goes straight to its destruction.
    const glintPad::fake::LoggerRecord former = *fake().logger(formerLogger);
    EXPECT_EQ(former.releases, 0);
    EXPECT_FALSE(former.alive);
    EXPECT_TRUE(former.destroyedWhileRecording);  // the framework detached it
}

// Nothing to release is logged at level 4 but is no failure. With or without a former handler, the
// table ends up holding only the taker.
TEST_F(SessionHandoverTest, TakerWithoutLoggerOrHandlerHasNothingToRelease) {
    struct Case {
        const char* name;
        bool takerOpened;
        std::vector<int32_t> pidsBefore;
    } cases[] = {
            {"handler without logger", true, {kSaver, kTaker}},
            {"no handler", false, {kSaver}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drainClients();
        fake().reset();
        savedSession();
        if (c.takerOpened) openAs(kTaker);
        EXPECT_EQ(pids(), c.pidsBefore);
        fake().clearLog();

        EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
        const std::vector<glintPad::fake::LogLine> lines = logLines();
        // Asserted rather than expected, because the lines are read by index next.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "restoreSession E");
        EXPECT_EQ(lines[1].text, "no loggger to be released for 400");
        EXPECT_EQ(lines[1].level, 4);
        EXPECT_EQ(pids(), std::vector<int32_t>{kTaker});
        // Only a taker that had opened has a former handler to delete.
        EXPECT_EQ(logCount("ClientResourceHandler for 400 is deleted"), c.takerOpened ? 1u : 0u);
    }
}

// The id stops naming a session with the first restore: 300 is then neither in the table nor among
// the sessions without a process. The second caller fails and the first taker keeps the session.
TEST_F(SessionHandoverTest, SecondRestoreOfATakenIdFails) {
    savedSession();
    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    fake().clearLog();
    EXPECT_EQ(restoreAs(501, kSaver), RESULT_FAILURE);
    EXPECT_EQ(logTexts(), (Texts{"restoreSession E", "no saved session for 300",
                                 "restoreSession X ret = 1073741824"}));
    EXPECT_EQ(pids(), std::vector<int32_t>{kTaker});
}

// The taker gets the saver's record whole, and nothing of its own former one is merged in. Its
// level of 200 gives way to the saver's 9, and the record file and output are the saver's as well.
TEST_F(SessionHandoverTest, TakerGetsLevelSettingsAndTheRecordingItCanStop) {
    EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
    EXPECT_EQ(setAuthAs(kSaver, "token=9"), RESULT_SUCCESS);
    EXPECT_EQ(as(kSaver, [&] { return int32_t(service->setRecordFile("kept.bin")); }),
              RESULT_SUCCESS);
    const int savedLogger = savedSession();
    EXPECT_EQ(openAs(kTaker), RESULT_SUCCESS);
    EXPECT_EQ(setAuthAs(kTaker, "token=200"), RESULT_SUCCESS);

    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    sp<Handler> now = handler(kTaker);
    EXPECT_EQ(now->mLevel, 9u);
    EXPECT_EQ(now->mRecordFile, "kept.bin");
    EXPECT_EQ(now->mRecordOutput, kRollingLog);
    EXPECT_EQ(loggerIdOf(kTaker), savedLogger);

    // Stopping under the taker's pid shows that the recording is fully its own, down to the single
    // release.
    EXPECT_EQ(as(kTaker, [&] { return int32_t(service->stopRecord()); }), RESULT_SUCCESS);
    EXPECT_FALSE(fake().logger(savedLogger)->recording);
    EXPECT_EQ(fake().logger(savedLogger)->releases, 1);
}

// Level 0 puts a time limit on the recording, and the timer was armed while the saver owned it.
// After the hand-over the expiry must find the recording through the handler's present owner, 400,
// and not through 300.
TEST_F(SessionHandoverTest, MovedTimerExpiryStopsTheTakersRecording) {
    EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
    EXPECT_EQ(setAuthAs(kSaver, "token=0"), RESULT_SUCCESS);
    const int savedLogger = savedSession();
    sp<Handler> saved = handler(kSaver);
    ASSERT_TRUE(saved->isTimerEnabled());  // the level-0 time limit
    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    fake().clearLog();

    // The hour is cut short here; the product never does this.
    std::thread expiry;
    // With real expiries the running timer is set again to fire once after 1,000,000 ns, which is
    // one millisecond from now. Otherwise a thread delivers the expiry with the handler's token.
    if (kRealTimerExpiries) {
        itimerspec soon{};
        soon.it_value.tv_nsec = 1000000;
        underLock([&] { ASSERT_EQ(timer_settime(saved->mTimerId, 0, &soon, nullptr), 0); });
    } else {
        expiry = deliverExpiry(saved->mTimerToken);
    }

    // The expiry runs on another thread in both branches, so its effect is awaited and not checked
    // at once.
    EXPECT_TRUE(waitUntil([&] { return !fake().logger(savedLogger)->recording; }));
    if (expiry.joinable()) expiry.join();
    // In the real-timer branch there is no thread to join. Waiting for the last step's line makes
    // sure the expiry has finished before the log is counted.
    EXPECT_TRUE(waitUntil([&] { return logCount("release logging buffer") == 1; }));
    EXPECT_EQ(logCount("stop recording for 400"), 1u);
    EXPECT_EQ(logCount("no client for 300"), 0u);
    EXPECT_EQ(handler(kTaker), saved);
}

// The saver's death moves its session out of the table instead of closing it. The id stays valid,
// so a restore afterwards works as if the saver were still alive.
TEST_F(SessionHandoverTest, SaversDeathBeforeTheHandOverLeavesItRunning) {
    EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
    sp<FakeRemoteCallback> saverCallback = new FakeRemoteCallback();
    EXPECT_EQ(registerAs(kSaver, saverCallback), RESULT_SUCCESS);
    const int savedLogger = savedSession();
    fake().clearLog();

    saverCallback->die();
    EXPECT_EQ(logTexts(), (Texts{"the client 300 is died",
                                 "clean-up resource handler allocated for the client 300",
                                 "client session is saved so, don't close session(300)"}));
    EXPECT_TRUE(fake().logger(savedLogger)->recording);
    EXPECT_TRUE(pids().empty()) << "the session is no process's record any more";
    EXPECT_EQ(unownedSessionIds(), std::vector<int32_t>{kSaver});

    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    EXPECT_TRUE(unownedSessionIds().empty());
    // The same logger as before the death: the recording was handed over, not started again.
    EXPECT_EQ(loggerIdOf(kTaker), savedLogger);
}

TEST_F(SessionHandoverTest, SaversDeathAfterTheHandOverLeavesTheNewOwnerAlone) {
    EXPECT_EQ(openAs(kSaver), RESULT_SUCCESS);
    sp<FakeRemoteCallback> saverCallback = new FakeRemoteCallback();
    EXPECT_EQ(registerAs(kSaver, saverCallback), RESULT_SUCCESS);
    const int savedLogger = savedSession();
    EXPECT_EQ(restoreAs(kTaker, kSaver), RESULT_SUCCESS);
    fake().clearLog();

    // The saver's link still reaches the handler, which now belongs to 400. The notification is
    // for 300, and because the two pids differ the handler leaves the record alone.
    saverCallback->die();
    EXPECT_EQ(logTexts(), (Texts{"the client 300 is died",
                                 "the client 300 gave its session to 400, nothing to clean up"}));
    EXPECT_EQ(logLevels(), (std::vector<int>{1, 1}));
    EXPECT_EQ(pids(), std::vector<int32_t>{kTaker});
    EXPECT_TRUE(fake().logger(savedLogger)->recording);

    // The taker's own link cleans up as usual.
    sp<FakeRemoteCallback> takerCallback = new FakeRemoteCallback();
    EXPECT_EQ(registerAs(kTaker, takerCallback), RESULT_SUCCESS);
    fake().clearLog();
    takerCallback->die();
    EXPECT_TRUE(logContainsInOrder(
            {"the client 400 is died", "clean-up resource handler allocated for the client 400",
             "close: recording is stopped. release logger", "client (pid = 400) was closed!",
             "delete logger for 400", "ClientResourceHandler for 400 is deleted"}));
    EXPECT_TRUE(pids().empty());
}

}  // namespace
}  // namespace panelsquire_test
