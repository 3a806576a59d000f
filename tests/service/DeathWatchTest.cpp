/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The death watch: registering a client's callback object and cleaning up when it dies.
 */

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ClientRecordTestSupport.h"

namespace panelsquire_test {
namespace {

using codes::RESULT_FAILURE;
using codes::RESULT_NO_RESOURCE;
using codes::RESULT_SUCCESS;
using LinkAnswer = FakeRemoteCallback::LinkAnswer;
using Texts = std::vector<std::string>;

using DeathWatchTest = ClientRecordTest;

// The null check comes before the table lookup. Pid 300 has no record yet, so a lookup made first
// would answer RESULT_NO_RESOURCE and log "no client for 300" instead.
TEST_F(DeathWatchTest, EmptyCallbackIsRefusedBeforeTheLookup) {
    EXPECT_EQ(registerAs(300, nullptr), RESULT_FAILURE);
    EXPECT_EQ(logTexts(), Texts{"callback is nullptr"});
    EXPECT_EQ(logLevels(), std::vector<int>{4});

    // With a record open the answer is the same, so the refusal does not depend on the caller's
    // state. The log is cleared because the comparison below is exact and would still see the
    // first refusal's line.
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    fake().clearLog();
    EXPECT_EQ(registerAs(300, nullptr), RESULT_FAILURE);
    EXPECT_EQ(logTexts(), Texts{"callback is nullptr"});
}

// The lookup in turn comes before the link. Zero link calls show that a refused caller leaves
// nothing behind on its callback object.
TEST_F(DeathWatchTest, CallerWithoutHandlerLinksNothing) {
    sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
    EXPECT_EQ(registerAs(300, callback), RESULT_NO_RESOURCE);
    EXPECT_EQ(logTexts(), Texts{"no client for 300"});
    EXPECT_EQ(logLevels(), std::vector<int>{4});
    EXPECT_EQ(callback->linkCalls(), 0);
}

// The cookie carries the pid widened as a signed number. For -7 that gives 0xFFFFFFFFFFFFFFF9;
// widening it as unsigned 32 bits would give 0x00000000FFFFFFF9, and the comparison would fail.
TEST_F(DeathWatchTest, LinkTargetsTheHandlerWeaklyWithTheSignExtendedPid) {
    struct Case {
        int32_t pid;
        uint64_t cookie;
    } cases[] = {{300, 300u}, {-7, 0xFFFFFFFFFFFFFFF9u}};
    for (const Case& c : cases) {
        const int32_t pid = c.pid;
        SCOPED_TRACE(pid);
        EXPECT_EQ(openAs(pid), RESULT_SUCCESS);
        fake().clearLog();
        sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
        EXPECT_EQ(registerAs(pid, callback), RESULT_SUCCESS);
        EXPECT_TRUE(logTexts().empty());

        std::vector<FakeRemoteCallback::Link> links = callback->links();
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].cookie, c.cookie);
        // The strong reference made by promote() lives only until the end of this statement. The
        // test therefore keeps no handler alive when the clean-up below is checked.
        EXPECT_EQ(links[0].recipient.promote(), handler(pid));

        // The link does not keep the handler: once it is cleaned up, there is nobody to tell.
        service->cleanUpResourceHandler(pid);
        EXPECT_EQ(links[0].recipient.promote(), nullptr);
        // The clean-up writes lines of its own. Clearing them makes the empty log after die()
        // speak for the death notification alone.
        fake().clearLog();
        callback->die();
        EXPECT_TRUE(logTexts().empty());
    }
}

// A link that cannot be made is not reported to the client. Both kinds of failure end in the same
// level 3 line and RESULT_SUCCESS, so only the log tells that the client is unwatched.
TEST_F(DeathWatchTest, RefusedOrFailedLinkStillAnswersSuccess) {
    for (LinkAnswer answer : {LinkAnswer::kRefuse, LinkAnswer::kTransportFailure}) {
        fake().clearLog();
        // On the second pass the record of the first is still in the table, since its death went
        // unnoticed. Opening must succeed for a pid that already has a record too.
        EXPECT_EQ(openAs(300), RESULT_SUCCESS);
        sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
        callback->answerLinksWith(answer);
        fake().clearLog();

        EXPECT_EQ(registerAs(300, callback), RESULT_SUCCESS);
        EXPECT_EQ(logTexts(), Texts{"fail to link deathRecipient to the client 300"});
        EXPECT_EQ(logLevels(), std::vector<int>{3});
        // One attempt only: a failed link is not tried again.
        EXPECT_EQ(callback->linkCalls(), 1);

        // Unwatched: its death goes unnoticed and the record stays.
        callback->die();
        EXPECT_NE(handler(300), nullptr);
    }
}

TEST_F(DeathWatchTest, DeathOfClient812CleansItUp) {
    sp<FakeRemoteCallback> callback = openAndWatch(812);
    // The id is kept because the handler, and with it the way to its logger, is gone after the
    // death. The fake can still be asked by id what became of the logger.
    const int loggerId = attachRecording(812, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    fake().clearLog();

    callback->die();

    // The order matters as much as the lines: the recording is stopped and the logger released
    // first, and only then are the logger and its handler destroyed. The destroyedWhileRecording
    // check below confirms this from the logger's side.
    EXPECT_EQ(logTexts(), (Texts{"the client 812 is died",
                                 "clean-up resource handler allocated for the client 812",
                                 "close: recording is stopped. release logger",
                                 "client (pid = 812) was closed!", "delete logger for 812",
                                 "ClientResourceHandler for 812 is deleted"}));
    EXPECT_TRUE(pids().empty());
    EXPECT_FALSE(fake().logger(loggerId)->alive);
    EXPECT_FALSE(fake().logger(loggerId)->destroyedWhileRecording);
}

// Pairs with the next test: the destruction runs with the lock taken, while the stop and release
// before it run with the lock free.
TEST_F(DeathWatchTest, DeathDestroysTheHandlerUnderTheServiceLock) {
    sp<FakeRemoteCallback> callback = openAndWatch(812);
    attachRecording(812, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    // Every call into the framework, the logger's destruction too, runs under the lock: seen
    // from another thread, the lock is taken while the logger goes.
    std::atomic<int> lockBusy{-1};
    // The hook turns the lock's state into 1 or 0. The initial -1 would remain if no logger were
    // destroyed, so a hook that never ran cannot pass for a result.
    fake().update([&](glintPad::fake::Script& s) {
        s.onLoggerDestroyed = [&](int) {
            lockBusy = PanelSquireTestPeer::lockTaken(*service) ? 1 : 0;
        };
    });

    callback->die();

    EXPECT_EQ(lockBusy.load(), 1);
    EXPECT_TRUE(pids().empty());
}

// Stopping drains the recording to its file: many recorders dying at once must not hold up
// everyone else's calls meanwhile.
TEST_F(DeathWatchTest, DeathStopsTheRecordingWithoutTheServiceLock) {
    sp<FakeRemoteCallback> callback = openAndWatch(812);
    attachRecording(812, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    auto lockTaken = [&] { return PanelSquireTestPeer::lockTaken(*service); };
    std::vector<std::pair<std::string, bool>> seen;
    fake().update([&](glintPad::fake::Script& s) {
        // Only these two calls are recorded, each with whether the lock was taken at that moment.
        // Other calls may come in between without upsetting the exact comparison below.
        s.onCall = [&](const std::string& name) {
            if (name == "stopRecord" || name == "release") seen.emplace_back(name, lockTaken());
        };
    });

    callback->die();
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    fake().update([](glintPad::fake::Script& s) { s.onCall = nullptr; });

    // False means the lock was free during the call. The comparison also fixes the order, stop
    // before release, and that each happens once.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"stopRecord", false},
                                                                {"release", false}}));
    EXPECT_TRUE(pids().empty());
}

// Registering the same callback twice makes two links, and unregisterCallback answers success
// without removing either. The clean-up must therefore bear being run twice for one death.
TEST_F(DeathWatchTest, TwoLinksNotifyTwiceAndUnregisterRemovesNeither) {
    sp<FakeRemoteCallback> callback = openAndWatch(300);
    EXPECT_EQ(registerAs(300, callback), RESULT_SUCCESS);
    EXPECT_EQ(as(300, [&] { return int32_t(service->unregisterCallback()); }), RESULT_SUCCESS);
    EXPECT_EQ(callback->links().size(), 2u);

    // Held here, the handler outlives the first notification and receives the second.
    sp<Handler> held = handler(300);
    fake().clearLog();
    callback->die();

    // The second notification finds the table empty, hence its extra "no client for 300", and
    // still runs to the end. No line says the handler is deleted, because the reference held above
    // keeps it alive.
    EXPECT_EQ(logTexts(),
              (Texts{"the client 300 is died",
                     "clean-up resource handler allocated for the client 300",
                     "logger is not allocated for 300", "client (pid = 300) was closed!",
                     "the client 300 is died",
                     "clean-up resource handler allocated for the client 300", "no client for 300",
                     "logger is not allocated for 300", "client (pid = 300) was closed!"}));
    EXPECT_TRUE(pids().empty());
}

// Pid 55 never opened a record, and still gets success without a log line.
TEST_F(DeathWatchTest, UnregisterAnswersSuccessForAnyone) {
    EXPECT_EQ(as(55, [&] { return int32_t(service->unregisterCallback()); }), RESULT_SUCCESS);
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(DeathWatchTest, NextProcessWithThePidInheritsOnlyARecordWhoseExitWasNotSeen) {
    struct Case {
        const char* name;
        bool linked;
        bool exitSeen;
    } cases[] = {
            {"unlinked, exit not seen", false, false},
            {"unlinked, exit seen", false, true},
            {"linked, exit seen before the death notification", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pass can leave the record of pid 300 open; the first one does. Without draining, the
        // next pass would open that record with its level of 3 instead of starting afresh.
        drainClients();
        EXPECT_EQ(openAs(300), RESULT_SUCCESS);
        sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
        if (c.linked) {
            EXPECT_EQ(registerAs(300, callback), RESULT_SUCCESS);
        }
        sp<Handler> first = handler(300);
        // Level 3 marks the first record. A fresh record has 255, so the level read after the
        // second open tells which of the two the caller got.
        underLock([&] { first->mLevel = 3; });
        // The process is gone; its notification has not arrived yet.
        if (c.exitSeen) exitWatch->markExited(300);

        fake().clearLog();
        EXPECT_EQ(openAs(300), RESULT_SUCCESS);
        sp<Handler> second = handler(300);
        // Opening asks whether the earlier process has exited. If not, the caller gets the same
        // record, level 3 included; if so, the old record is cleaned up during the open and a new
        // one with level 255 takes its place.
        EXPECT_EQ(second == first, !c.exitSeen);
        EXPECT_EQ(second->mLevel, c.exitSeen ? 255u : 3u);
        // Said only where no link worked.
        EXPECT_EQ(logCount("the client 300 exited without a death link, cleaning up"),
                  c.exitSeen && !c.linked ? 1u : 0u);
        EXPECT_EQ(logCount("clean-up resource handler allocated for the client 300"),
                  c.exitSeen ? 1u : 0u);

        if (!c.exitSeen) continue;  // the same process opened again
        // The late notifications of the process that exited leave the new record alone.
        exitWatch->deliverExits();
        // The test still holds the first handler, so in the linked case this notification does
        // reach it. It must not clean up by pid, because 300 now names the second record; the
        // count stays at the one clean-up made by the open.
        callback->die();
        EXPECT_EQ(handler(300), second);
        EXPECT_EQ(logCount("clean-up resource handler allocated for the client 300"), 1u);
    }
}

// With no working link the exit watch is the only one to notice the end of the process, so it does
// the whole clean-up. A refused link must count as no link, although the registration answered
// success.
TEST_F(DeathWatchTest, ExitWithoutAWorkingLinkCleansUpOnceWithItsOwnLine) {
    for (LinkAnswer answer : {LinkAnswer::kLink, LinkAnswer::kRefuse}) {
        // Never registered, or registered with a link that was refused.
        const bool register_ = answer == LinkAnswer::kRefuse;
        SCOPED_TRACE(register_ ? "refused link" : "never registered");
        drainClients();
        EXPECT_EQ(openAs(812), RESULT_SUCCESS);
        sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
        callback->answerLinksWith(answer);
        if (register_) {
            EXPECT_EQ(registerAs(812, callback), RESULT_SUCCESS);
        }
        const int loggerId = attachRecording(812, glintPad::DataLogger::OUTPUT_DUMP_FILE);
        fake().clearLog();

        exitWatch->exit(812);

        EXPECT_EQ(logTexts(), (Texts{"the client 812 exited without a death link, cleaning up",
                                     "clean-up resource handler allocated for the client 812",
                                     "close: recording is stopped. release logger",
                                     "client (pid = 812) was closed!", "delete logger for 812",
                                     "ClientResourceHandler for 812 is deleted"}));
        ASSERT_FALSE(logLines().empty());
        EXPECT_EQ(logLines()[0].level, 1);
        EXPECT_TRUE(pids().empty());
        EXPECT_FALSE(fake().logger(loggerId)->alive);
        EXPECT_FALSE(fake().logger(loggerId)->destroyedWhileRecording);
        // No link was made in either case, so the callback's death adds no second clean-up.
        callback->die();
        EXPECT_EQ(logCount("clean-up resource handler allocated for the client 812"), 1u);
    }
}

// A linked client ends with two notifications, in either order, and exactly one of them may clean
// up. The link has that task; the exit alone leaves the record in place.
TEST_F(DeathWatchTest, LinkedDeathCleansUpOnceWhicheverNotificationComesFirst) {
    for (bool exitFirst : {true, false}) {
        SCOPED_TRACE(exitFirst ? "exit first" : "death first");
        drainClients();
        sp<FakeRemoteCallback> callback = openAndWatch(812);
        attachRecording(812, glintPad::DataLogger::OUTPUT_DUMP_FILE);
        fake().clearLog();

        if (exitFirst) {
            exitWatch->exit(812);
            EXPECT_NE(handler(812), nullptr) << "the link cleans up, not the exit";
        }
        callback->die();
        // When the death came first, the record and its watch are already gone. The exit then
        // finds nothing to do, and in particular must not log that there was no death link.
        if (!exitFirst) exitWatch->exit(812);

        EXPECT_TRUE(pids().empty());
        EXPECT_EQ(logCount("the client 812 is died"), 1u);
        EXPECT_EQ(logCount("clean-up resource handler allocated for the client 812"), 1u);
        EXPECT_EQ(logCount("the client 812 exited without a death link, cleaning up"), 0u);
        EXPECT_EQ(exitWatch->watching(812), 0u) << "the watch went with the record";
    }
}

// However many links the saver made, each notification leaves the session in place.
TEST_F(DeathWatchTest, DeathOfASavedClientLeavesTheRecordingRunning) {
    sp<FakeRemoteCallback> callback = openAndWatch(300);
    EXPECT_EQ(registerAs(300, callback), RESULT_SUCCESS);
    const int loggerId = attachRecording(300, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
    sp<Handler> h = handler(300);
    // Marks the record as saved directly, without going through saveSession, since only the flag
    // matters to the clean-up.
    underLock([&] { h->setSessionState(true); });
    // Drops the test's own reference, so the handler that survives both notifications is kept by
    // the service.
    h.clear();
    fake().clearLog();

    callback->die();

    const Texts onePerLink{"the client 300 is died",
                           "clean-up resource handler allocated for the client 300",
                           "client session is saved so, don't close session(300)"};
    // Two links give the same three lines twice, six in all. The second notification must find the
    // session still there and spare it again.
    Texts expected = onePerLink;
    expected.insert(expected.end(), onePerLink.begin(), onePerLink.end());
    EXPECT_EQ(logTexts(), expected);
    EXPECT_NE(unownedSession(300), nullptr);
    EXPECT_TRUE(fake().logger(loggerId)->recording);
    EXPECT_TRUE(fake().logger(loggerId)->alive);
}

TEST_F(DeathWatchTest, DeathWaitsForTheLockBeforeCleaningUp) {
    sp<FakeRemoteCallback> callback = openAndWatch(812);
    fake().clearLog();
    // Declared outside the locked section so that it can be joined after the lock is released.
    // Joining inside would never end, because the notification waits for that same lock.
    std::thread death;
    underLock([&] {
        death = callback->startDying();
        // The notification logs before it asks for the lock, then waits for it.
        EXPECT_TRUE(waitUntil([] { return logCount("the client 812 is died") == 1; }));
        EXPECT_NE(handler(812), nullptr);
        EXPECT_EQ(logCount("clean-up resource handler allocated for the client 812"), 0u);
    });
    death.join();
    EXPECT_TRUE(pids().empty());
    EXPECT_EQ(logCount("ClientResourceHandler for 812 is deleted"), 1u);
}

}  // namespace
}  // namespace panelsquire_test
