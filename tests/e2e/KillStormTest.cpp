/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The kill storm: 32 clients at once record, save, restore and send commands, and are killed
 * with SIGKILL at random moments, for a bounded number of kills. Afterwards the service still
 * serves, holds no record, its descriptors, threads and POSIX timers are back where they were,
 * and every recording it wrote reads to its end packet.
 */

#include <dirent.h>
#include <gtest/gtest.h>
#include <recordingformat/RecordingReader.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/ServiceProcess.h"

namespace panelsquire_test {
namespace {

constexpr int kClients = 32;
constexpr int kKills = 160;
// The storm stops at this time even if not every kill was made (a slow machine).
constexpr std::chrono::seconds kStormTime{20};

// POSIX timers of process pid now, -1 when unreadable.
int timerCount(pid_t pid) {
    FILE* timers = fopen(("/proc/" + std::to_string(pid) + "/timers").c_str(), "re");
    if (timers == nullptr) return -1;
    int count = 0;
    char line[256];
    while (fgets(line, sizeof(line), timers) != nullptr) count += strncmp(line, "ID:", 3) == 0;
    fclose(timers);
    return count;
}

// A count once two reads 100 ms apart agree (bounded).
int settledCount(const std::function<int()>& count) {
    int last = count();
    waitUntil([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int now = count();
        const bool settled = now == last;
        last = now;
        return settled;
    });
    return last;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> paths;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return paths;
    while (dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") paths.push_back(dir + "/" + name);
    }
    closedir(d);
    std::sort(paths.begin(), paths.end());
    return paths;
}

class KillStormTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(mService.start()) << mService.log(); }
    void TearDown() override {
        if (mService.process().running()) {
            EXPECT_EQ(0, mService.stop());
        }
    }

    std::vector<std::string> storm(const std::vector<std::string>& args) const {
        std::vector<std::string> line{E2E_STORM_CLIENT_PATH, mService.socketDir()};
        line.insert(line.end(), args.begin(), args.end());
        return line;
    }

    // Records created and not yet destroyed, as the service's log tells them.
    int recordsLeft() {
        const int created = static_cast<int>(mService.logLines("registerClient new client").size());
        int deleted = 0;
        for (const std::string& line : mService.logLines("ClientResourceHandler for ")) {
            deleted += line.find(" is deleted") != std::string::npos ? 1 : 0;
        }
        return created - deleted;
    }

    // Takes each saved session over and stops it, as a user would once its client is gone.
    void restoreAndStop(const std::vector<pid_t>& savers) {
        for (pid_t saver : savers) {
            ChildProcess restorer;
            // Most of them are not saved (any more): the client's refusal is not news.
            ASSERT_TRUE(restorer.start(mService.cli({"restore", std::to_string(saver), "--stop"}),
                                       "/dev/null"));
            restorer.waitForExit();
        }
    }

    ServiceProcess mService;
};

TEST_F(KillStormTest, ServiceHoldsNothingAfterClientsAreKilledAtRandom) {
    // One client of each kind first, so that what the service sets up once is in the baseline.
    ChildProcess warmUp;
    ASSERT_TRUE(warmUp.start(storm({"record"})));
    ASSERT_EQ(0, warmUp.waitForExit());
    ChildProcess saver;
    ASSERT_TRUE(saver.start(storm({"save"})));
    ASSERT_TRUE(mService.waitForLog("saveSession X, ret = 0")) << mService.log();
    saver.kill(SIGKILL);
    saver.waitForExit();
    restoreAndStop({saver.pid()});
    ASSERT_TRUE(waitUntil([&] { return recordsLeft() == 0; })) << mService.log();
    const pid_t service = mService.pid();
    const int fdsBefore = settledCount([&] { return openFdCount(service); });
    const int threadsBefore = settledCount([&] { return threadCount(service); });
    const int timersBefore = settledCount([&] { return timerCount(service); });
    ASSERT_GE(timersBefore, 0);

    const unsigned seed = static_cast<unsigned>(time(nullptr));
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    std::vector<pid_t> savers;
    std::vector<std::unique_ptr<ChildProcess>> clients(kClients);
    auto spawn = [&](size_t slot) {
        std::vector<std::string> args;
        const int role = pick(20);
        if (role < 8) {
            args = {"record"};
        } else if (role < 11) {
            args = {"save"};
        } else if (role < 15 && !savers.empty()) {
            args = {"restore", std::to_string(savers[pick(static_cast<int>(savers.size()))])};
        } else {
            args = {"command"};
        }
        clients[slot] = std::make_unique<ChildProcess>();
        ASSERT_TRUE(clients[slot]->start(storm(args)));
        if (args[0] == "save") savers.push_back(clients[slot]->pid());
    };
    for (size_t slot = 0; slot < clients.size(); ++slot) spawn(slot);

    int kills = 0;
    int finished = 0;
    const auto stormEnd = std::chrono::steady_clock::now() + kStormTime;
    while (kills < kKills && std::chrono::steady_clock::now() < stormEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(10)));
        const size_t victim = static_cast<size_t>(pick(kClients));
        if (clients[victim]->running()) {
            clients[victim]->kill(SIGKILL);
            ++kills;
        } else {
            ++finished;
        }
        clients[victim]->waitForExit();
        spawn(victim);
    }
    for (auto& client : clients) client->kill(SIGKILL);
    for (auto& client : clients) client->waitForExit();
    // A saved session outlives its client by design; nobody else is left to take it.
    restoreAndStop(savers);

    EXPECT_TRUE(waitUntil([&] { return recordsLeft() == 0; })) << recordsLeft() << " records left";

    EXPECT_TRUE(waitUntil([&] { return openFdCount(service) <= fdsBefore; }));
    EXPECT_TRUE(waitUntil([&] { return threadCount(service) <= threadsBefore; }));
    EXPECT_TRUE(waitUntil([&] { return timerCount(service) <= timersBefore; }));
    printf("kill storm: %d kills, %d clients ended by themselves, %zu sessions saved; after it "
           "%d records left, fds %d (before %d), threads %d (before %d), timers %d (before %d)\n",
           kills, finished, savers.size(), recordsLeft(), openFdCount(service), fdsBefore,
           threadCount(service), threadsBefore, timerCount(service), timersBefore);
    EXPECT_GT(kills, kClients) << "the storm killed too few clients to mean anything";

    // Still serving.
    ChildProcess after;
    ASSERT_TRUE(after.start(mService.client({"cycle", "after-storm.rec"})));
    EXPECT_EQ(0, after.waitForExit()) << mService.log();

    // Every recording reads to its end packet, a rolling log's segments as one recording.
    int recordings = 0;
    for (const std::vector<std::string>& recording :
         recordingformat::groupRecordings(filesIn(mService.recordingsDir()))) {
        SCOPED_TRACE(recording.front());
        recordingformat::RecordingSummary summary;
        ASSERT_EQ(recordingformat::summarizeRecording(recording, &summary), 0)
                << summary.problem.file << " at " << summary.problem.offset << ": "
                << summary.problem.what;
        EXPECT_TRUE(summary.hasEnd);
        EXPECT_TRUE(summary.endIsLast);
        ++recordings;
    }
    printf("kill storm: %d recordings read to their end packet\n", recordings);
    EXPECT_GT(recordings, kClients);
}

}  // namespace
}  // namespace panelsquire_test
