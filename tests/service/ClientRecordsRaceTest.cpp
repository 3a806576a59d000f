/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Races: recording timer expiries against the destruction of their handler, and many
 * clients opening, closing and dying at once. Meant for the sanitizers as much as for the
 * checks below.
 */

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ClientRecordTestSupport.h"

namespace panelsquire_test {
namespace {

using codes::RESULT_SUCCESS;

using ClientRecordsRaceTest = ClientRecordTest;

// Whether text names pid as a whole number.
bool mentions(const std::string& text, int32_t pid) {
    const std::string number = std::to_string(pid);
    for (size_t at = text.find(number); at != std::string::npos; at = text.find(number, at + 1)) {
        const bool startsWord = at == 0 || !isdigit(static_cast<unsigned char>(text[at - 1]));
        const size_t end = at + number.size();
        const bool endsWord = end == text.size() || !isdigit(static_cast<unsigned char>(text[end]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

class TimerRaceTest : public ClientRecordTest {
  protected:
    static constexpr int kRounds = 300;
    static constexpr int32_t kFirstPid = 100000;

    // Each round gives a recording client a timer that is due at once, then cleans the client
    // up: some expiries come before the clean-up, some during it, some after the handler is
    // gone. Real timers, or expiries delivered on new threads as the C library does.
    void raceExpiriesAgainstCleanUp(bool realTimers) {
        std::vector<std::thread> expiries;
        for (int round = 0; round < kRounds; ++round) {
            const int32_t pid = kFirstPid + round;
            ASSERT_EQ(openAs(pid), codes::RESULT_SUCCESS);
            attachRecording(pid, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
            sp<Handler> h = handler(pid);
            ASSERT_TRUE(h->mTimerCreated);
            const uint64_t token = h->mTimerToken;
            if (realTimers) {
                // Due in 1 to 96 microseconds.
                itimerspec soon{};
                soon.it_value.tv_nsec = 1000 + (round % 20) * 5000;
                underLock([&] { ASSERT_EQ(timer_settime(h->mTimerId, 0, &soon, nullptr), 0); });
            } else {
                expiries.push_back(deliverExpiry(token));
            }
            h.clear();
            for (int spin = 0; spin < (round % 5) * 20; ++spin) sched_yield();
            if (!realTimers && round % 2 == 0) expiries.push_back(deliverExpiry(token));
            service->cleanUpResourceHandler(pid);
        }
        for (std::thread& expiry : expiries) expiry.join();
    }

    // Waits until every handler is gone, then checks that nothing was done for a client after
    // its handler's last line.
    void expectNothingAfterDeletion() {
        // A notification that won the race holds its handler until it is done with it.
        EXPECT_TRUE(waitUntil([] { return deletedCount() == kRounds; }));
        EXPECT_TRUE(pids().empty());
        EXPECT_EQ(fake().loggersAlive(), 0);

        const std::vector<std::string> texts = logTexts();
        int reached = 0;
        for (const std::string& text : texts) reached += text.rfind("stop recording for ", 0) == 0;
        RecordProperty("expiries_that_reached_a_live_handler", reached);
        for (int round = 0; round < kRounds; ++round) {
            const int32_t pid = kFirstPid + round;
            const std::string last =
                    "ClientResourceHandler for " + std::to_string(pid) + " is deleted";
            bool gone = false;
            for (const std::string& text : texts) {
                if (gone && mentions(text, pid)) ADD_FAILURE() << "after deletion: " << text;
                if (text == last) gone = true;
            }
            EXPECT_TRUE(gone) << pid;
        }
    }

    static int deletedCount() {
        int deleted = 0;
        for (const std::string& text : logTexts()) {
            deleted += text.rfind("ClientResourceHandler for ", 0) == 0 ? 1 : 0;
        }
        return deleted;
    }
};

TEST_F(TimerRaceTest, RealExpiriesNeverReachADestroyedHandler) {
    if (!kRealTimerExpiries) GTEST_SKIP() << "real timer expiries cannot run under TSan";
    raceExpiriesAgainstCleanUp(/*realTimers=*/true);
    expectNothingAfterDeletion();
}

TEST_F(TimerRaceTest, DeliveredExpiriesNeverReachADestroyedHandler) {
    raceExpiriesAgainstCleanUp(/*realTimers=*/false);
    expectNothingAfterDeletion();
}

TEST_F(ClientRecordsRaceTest, ManyClientsOpenCloseAndDieAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kClientsPerThread = 40;
    std::atomic<bool> done{false};

    // A bystander keeps calling in while the clients come and go.
    std::thread bystander([&] {
        while (!done.load()) {
            as(1, [&] { return int32_t(service->sendEvent(1, 2)); });
            pids();
        }
    });

    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([this, t] {
            std::vector<std::thread> deaths;
            for (int i = 0; i < kClientsPerThread; ++i) {
                const int32_t pid = 200000 + t * 1000 + i;
                sp<FakeRemoteCallback> callback = openAndWatch(pid);
                EXPECT_EQ(setAuthAs(pid, "token=3"), RESULT_SUCCESS);
                if (i % 2 == 0) attachRecording(pid, glintPad::DataLogger::OUTPUT_ROLLING_LOG);
                EXPECT_EQ(closeAs(pid), RESULT_SUCCESS);
                EXPECT_EQ(openAs(pid), RESULT_SUCCESS);
                // Every other client dies while its thread goes on to the next one.
                std::thread death = callback->startDying();
                if (i % 2 == 0) {
                    death.join();
                } else {
                    deaths.push_back(std::move(death));
                }
            }
            for (std::thread& death : deaths) death.join();
        });
    }
    for (std::thread& client : clients) client.join();

    const size_t total = kThreads * kClientsPerThread;
    done.store(true);
    bystander.join();

    EXPECT_TRUE(pids().empty());
    EXPECT_EQ(fake().loggersAlive(), 0);
    EXPECT_EQ(logCount("the client " + std::to_string(200000) + " is died"), 1u);
    size_t deleted = 0;
    for (const std::string& text : logTexts()) {
        deleted += text.rfind("ClientResourceHandler for ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(deleted, total);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kClientsPerThread; ++i) {
            const int32_t pid = 200000 + t * 1000 + i;
            EXPECT_EQ(logCount("client (pid = " + std::to_string(pid) + ") was closed!"), 1u);
        }
    }
}

}  // namespace
}  // namespace panelsquire_test
