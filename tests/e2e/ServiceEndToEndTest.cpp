/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service process and its clients, each a real process: who the service sees, what a
 * client's death does, sessions that outlive their client, shared memory, a service that
 * dies, many clients at once, and peers that must not be served.
 */

#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HostTransport.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ServiceProcess.h"
#include "transport/SocketDir.h"

namespace panelsquire_test {
namespace {

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

// Each test runs the real service binary in temporary directories and drives it with child
// processes, then judges it from outside by exit codes, log lines, files on disk and counts of
// open descriptors and threads. Fixture tests get a running service from SetUp, and TearDown
// checks its exit unless the test ended it first. A client that stays alive prints a line once it
// reaches the wanted state, so tests read that line before they kill it or stop the service. The
// last tests launch the binary directly, because ServiceProcess would pass the directories whose
// defaults are being checked.
constexpr const char* kSocketName =
        "vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire-PanelSquireService";

// A count once it has stopped changing: two reads 100 ms apart that agree (bounded).
int settledCount(const std::function<int()>& count) {
    int last = count();
    waitUntil([&] {
        usleep(100 * 1000);
        int now = count();
        bool settled = now == last;
        // Kept even when the two reads differ, so the next round compares neighbouring reads: 12,
        // 11, 11 settles at 11 and not at the first value.
        last = now;
        return settled;
    });
    // If the wait runs out, this is simply the latest read; the caller is not told that the count
    // was still moving.
    return last;
}

// GoogleTest builds a new fixture object for each test, so every test has its own service,
// directories and log. Checks that a line appears exactly once, or not at all, rely on that fresh
// log.
class ServiceEndToEndTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which is
    // why TearDown asks whether the process is running.
    void SetUp() override { ASSERT_TRUE(mService.start()) << mService.log(); }

    void TearDown() override {
        // Skipped when the test has already stopped or killed the service. Such a test has to
        // check the exit code and the socket itself if it cares about them.
        if (mService.process().running()) {
            EXPECT_EQ(0, mService.stop()) << mService.log();
            // A clean exit takes its socket along.
            EXPECT_NE(0, access(mService.socketPath().c_str(), F_OK));
        }
    }

    static std::string pidText(pid_t pid) { return std::to_string(pid); }

    // True when the client reads the recording to its end packet.
    bool recordingEnded(const std::string& name) {
        ChildProcess inspect;
        if (!inspect.start({PANELSQUIRE_CLI_PATH, "--json", "inspect",
                            mService.recordingsDir() + "/" + name})) {
            // A failed launch gives plain false without a message; the caller's expectation then
            // reports only the recording's call.
            return false;
        }
        const std::string summary = inspect.readAll();
        // Both conditions are needed: the tool must succeed, and its JSON must say that the end
        // packet was reached.
        const bool ended =
                inspect.waitForExit() == 0 && summary.find("\"ended\":true") != std::string::npos;
        // Reported here because the caller sees only a bool, while the summary shows what the tool
        // found in the file.
        if (!ended) ADD_FAILURE() << name << ": " << summary;
        return ended;
    }

    // The log line index of the first line holding text, at or after from; -1 when none.
    int lineIndex(const std::string& text, int from = 0) {
        std::vector<std::string> lines = mService.logLines("");
        // A from of -1, left by an earlier search that found nothing, becomes the largest size_t,
        // so the loop does not run and the result is -1 again. Chained searches therefore carry a
        // miss forward without reading out of range.
        for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    }

    ServiceProcess mService;
};

TEST_F(ServiceEndToEndTest, ServiceSeesEachClientsRealPid) {
    ChildProcess first;
    ChildProcess second;
    ASSERT_TRUE(first.start(mService.client({"cycle", "first.rec"})));
    // Started before the first client is waited for, so the two may be connected at the same time
    // and must still be told apart.
    ASSERT_TRUE(second.start(mService.client({"cycle", "second.rec"})));
    EXPECT_EQ(0, first.waitForExit());
    EXPECT_EQ(0, second.waitForExit());

    // Two processes, two records, each under its own pid, each closed by its own close.
    for (pid_t pid : {first.pid(), second.pid()}) {
        SCOPED_TRACE(pid);
        // Exactly one line is expected: two would mean that the service registered the same
        // process twice, none that it saw some other pid.
        EXPECT_EQ(1u, mService.logLines("new client is registered for " + pidText(pid)).size());
    }
    struct stat status;
    ASSERT_EQ(0, stat((mService.recordingsDir() + "/first.rec").c_str(), &status));
    EXPECT_GT(status.st_size, 0);
    ASSERT_EQ(0, stat((mService.recordingsDir() + "/second.rec").c_str(), &status));
    EXPECT_GT(status.st_size, 0);
}

TEST_F(ServiceEndToEndTest, KilledRecordingClientIsCleanedUp) {
    ChildProcess client;
    ASSERT_TRUE(client.start(mService.client({"record-and-wait", "killed.rec"})));
    std::string line;
    // Blocks until the client reports that it is recording. Killing it earlier could hit a process
    // that the service has no record of yet.
    ASSERT_TRUE(client.readLine(&line)) << mService.log();
    ASSERT_EQ("recording " + pidText(client.pid()), line);

    client.kill(SIGKILL);
    client.waitForExit();
    std::string pid = pidText(client.pid());
    // Closing is the last of the three steps looked up below, so waiting for its line first means
    // the earlier ones should be in the log as well.
    ASSERT_TRUE(mService.waitForLog("client (pid = " + pid + ") was closed!")) << mService.log();
    int died = lineIndex("the client " + pid + " is died");
    // Each search starts at the previous hit, so the indexes grow only if the lines were written
    // in the order death notice, clean-up, close.
    int cleanUp = lineIndex("clean-up resource handler allocated for the client " + pid, died);
    int closed = lineIndex("client (pid = " + pid + ") was closed!", cleanUp);
    EXPECT_GE(died, 0);
    EXPECT_GT(cleanUp, died);
    EXPECT_GT(closed, cleanUp);
    // Waited for separately, because the handler may be deleted some time after the close line has
    // been written.
    EXPECT_TRUE(mService.waitForLog("ClientResourceHandler for " + pid + " is deleted"));

    // The recording was stopped: its file no longer grows.
    std::string path = mService.recordingsDir() + "/killed.rec";
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    // A recording that was still running would have time to add data between the two stat calls,
    // and the sizes would differ.
    usleep(200 * 1000);
    struct stat after;
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(before.st_size, after.st_size);
}

TEST_F(ServiceEndToEndTest, ClientKilledBeforeItLinksIsCleanedUpAndItsFileEnds) {
    ChildProcess client;
    // In this mode the client never links to death, so the service has to notice the exit by other
    // means than a death notice.
    ASSERT_TRUE(client.start(mService.client({"record-unlinked-and-wait", "unlinked.rec"})));
    std::string line;
    ASSERT_TRUE(client.readLine(&line)) << mService.log();

    client.kill(SIGKILL);
    client.waitForExit();
    const std::string pid = pidText(client.pid());
    ASSERT_TRUE(mService.waitForLog("ClientResourceHandler for " + pid + " is deleted"))
            << mService.log();
    // This line shows which path did the clean-up. The handler's deletion alone would look the
    // same after an ordinary death notice.
    EXPECT_EQ(1u,
              mService.logLines("the client " + pid + " exited without a death link, cleaning up")
                      .size());
    EXPECT_TRUE(recordingEnded("unlinked.rec"));
}

TEST_F(ServiceEndToEndTest, StoppingTheServiceEndsTheRecordingOfAClientWithoutALink) {
    ChildProcess client;
    ASSERT_TRUE(client.start(mService.client({"record-unlinked-and-wait", "running.rec"})));
    std::string line;
    ASSERT_TRUE(client.readLine(&line)) << mService.log();

    // The client is still alive here and is killed only after the file has been checked, so the
    // end packet must come from the service's own shutdown and not from a client's death.
    EXPECT_EQ(0, mService.stop()) << mService.log();
    EXPECT_TRUE(recordingEnded("running.rec")) << mService.log();
    client.kill(SIGKILL);
    client.waitForExit();
}

TEST_F(ServiceEndToEndTest, SavedSessionSurvivesItsKilledClientAndIsRestoredElsewhere) {
    ChildProcess saver;
    ASSERT_TRUE(saver.start(mService.client({"save-and-wait", "saved.rec"})));
    std::string line;
    ASSERT_TRUE(saver.readLine(&line)) << mService.log();
    ASSERT_EQ("saved " + pidText(saver.pid()), line);

    saver.kill(SIGKILL);
    saver.waitForExit();
    std::string pid = pidText(saver.pid());
    // Wait for the service's decision about the dead client first; until then, a missing close
    // line would prove nothing.
    ASSERT_TRUE(mService.waitForLog("client session is saved so, don't close session(" + pid + ")"))
            << mService.log();
    // logLines pushes a mark through the service before it reads, so an empty result means that
    // the line was not written, not that it is late.
    EXPECT_TRUE(mService.logLines("client (pid = " + pid + ") was closed!").empty());

    ChildProcess restorer;
    // The dead saver's pid is still the key of its session, so the restorer passes that pid and
    // not its own.
    ASSERT_TRUE(restorer.start(mService.cli({"--json", "restore", pid, "--stop"})));
    std::string output = restorer.readAll();
    EXPECT_EQ(0, restorer.waitForExit()) << output << mService.log();
    EXPECT_NE(std::string::npos, output.find("\"ok\":true")) << output;
    EXPECT_FALSE(mService.logLines("session is restored for " + pid).empty());
    // The restorer linked the record it took over: its death cleans it up. (Its handler of
    // its own was deleted already when it took the saved one over, so that line says nothing.)
    const std::string restorerPid = pidText(restorer.pid());
    // The two checks belong together: the death notice arrived, and the fallback for clients
    // without a link was not used.
    EXPECT_TRUE(mService.waitForLog("the client " + restorerPid + " is died")) << mService.log();
    EXPECT_TRUE(mService.logLines("the client " + restorerPid + " exited without a death link")
                        .empty());
}

TEST_F(ServiceEndToEndTest, TakerWhoseLoggerIsOnlyPreparedHandsOverWithoutAnError) {
    ChildProcess saver;
    ASSERT_TRUE(saver.start(mService.client({"save-and-wait", "handed.rec"})));
    std::string line;
    ASSERT_TRUE(saver.readLine(&line)) << mService.log();
    saver.kill(SIGKILL);
    saver.waitForExit();
    const std::string saverPid = pidText(saver.pid());
    // The session must be left without its client before the taker asks for it, or the two
    // processes would compete for it.
    ASSERT_TRUE(mService.waitForLog("client session is saved so, don't close session(" + saverPid +
                                    ")"));

    ChildProcess taker;
    // The taker prepares a logger on a file of its own, then asks for the session of the pid given
    // last. Its exit code tells whether its calls worked.
    ASSERT_TRUE(taker.start(mService.client({"prepare-and-restore", "taker.rec", saverPid})));
    EXPECT_EQ(0, taker.waitForExit()) << mService.log();
    EXPECT_FALSE(mService.logLines("session is restored for " + saverPid).empty());
    // The hand-over has to deal with a logger that was prepared but not started; an error logged
    // at that point would contain this text.
    EXPECT_TRUE(mService.logLines("before the hand-over").empty()) << mService.log();
}

TEST_F(ServiceEndToEndTest, InterruptedServiceClosesItsClientsRecordingsAndSocket) {
    ChildProcess client;
    ASSERT_TRUE(client.start(mService.client({"record-and-wait", "live.rec"})));
    std::string line;
    ASSERT_TRUE(client.readLine(&line)) << mService.log();

    // SIGINT is passed explicitly so that the interrupt path is tested as well; exit code 0 means
    // that the service shut down in order.
    EXPECT_EQ(0, mService.stop(SIGINT)) << mService.log();
    // TearDown makes this check only for a service that is still running, so it has to be repeated
    // here.
    EXPECT_NE(0, access(mService.socketPath().c_str(), F_OK));
    std::string pid = pidText(client.pid());
    // The client was not killed, so this close comes from the shutdown. With the process gone,
    // logLines reads the finished log without sending a mark.
    EXPECT_FALSE(mService.logLines("client (pid = " + pid + ") was closed!").empty());
    ChildProcess inspect;
    ASSERT_TRUE(inspect.start(
            {PANELSQUIRE_CLI_PATH, "--json", "inspect", mService.recordingsDir() + "/live.rec"}));
    std::string summary = inspect.readAll();
    EXPECT_EQ(0, inspect.waitForExit()) << summary;
    EXPECT_NE(std::string::npos, summary.find("\"ended\":true")) << summary;
}

TEST_F(ServiceEndToEndTest, StoppingTheServiceClosesASavedSessionNobodyTookOver) {
    ChildProcess saver;
    ASSERT_TRUE(saver.start(mService.client({"save-and-wait", "orphan.rec"})));
    std::string line;
    ASSERT_TRUE(saver.readLine(&line)) << mService.log();
    saver.kill(SIGKILL);
    saver.waitForExit();
    std::string pid = pidText(saver.pid());
    ASSERT_TRUE(
            mService.waitForLog("client session is saved so, don't close session(" + pid + ")"));

    EXPECT_EQ(0, mService.stop()) << mService.log();
    // No client asked for this session, so the line shows that the service took it back itself
    // during shutdown in order to close it.
    EXPECT_FALSE(mService.logLines("session is restored for " + pid).empty()) << mService.log();
    // The rolling log's newest segment ends with its end packet.
    ChildProcess inspect;
    ASSERT_TRUE(inspect.start({PANELSQUIRE_CLI_PATH, "--json", "inspect",
                               mService.recordingsDir() + "/orphan.rec.000001"}));
    std::string summary = inspect.readAll();
    EXPECT_EQ(0, inspect.waitForExit()) << summary;
    EXPECT_NE(std::string::npos, summary.find("\"ended\":true")) << summary;
}

TEST_F(ServiceEndToEndTest, SharedRingWrittenByTheServiceIsReadByTheClient) {
    ChildProcess client;
    ASSERT_TRUE(client.start(mService.client({"ring"})));
    // The client does the checking of the ring's contents and reports through its exit code; the
    // log line below shows the service's side.
    EXPECT_EQ(0, client.waitForExit()) << mService.log();
    EXPECT_FALSE(mService.logLines("memory pointer").empty());
}

TEST_F(ServiceEndToEndTest, ClientOfAServiceThatDiedGetsAFailedReturn) {
    // This test process is the client.
    android::hardware::host::connectToSocketDir(mService.socketDir());
    sp<IPanelSquire> service = IPanelSquire::getService("PanelSquireService");
    ASSERT_NE(nullptr, service);
    EXPECT_EQ(0, int32_t(service->open()));
    struct Recipient : public android::hardware::hidl_death_recipient {
        void serviceDied(uint64_t cookie,
                         const android::wp<android::hidl::base::V1_0::IBase>&) override {
            told = cookie;
        }
        // Atomic because the death notice may arrive on another thread while the test polls it. It
        // starts at 0, so it equals the cookie 42 only after a notice that carried it.
        std::atomic<uint64_t> told{0};
    };
    sp<Recipient> recipient = new Recipient();
    ASSERT_TRUE(service->linkToDeath(recipient, 42));

    mService.process().kill(SIGKILL);
    mService.process().waitForExit();
    EXPECT_TRUE(waitUntil([&] { return recipient->told.load() == 42; }));
    // The result is kept in a variable so that its status can be examined without reading a value
    // that a failed call does not have.
    auto answer = service->open();
    EXPECT_FALSE(answer.isOk());
    EXPECT_TRUE(answer.isDeadObject());
    EXPECT_TRUE(service->sendEvent(1, 2).isDeadObject());
    // The proxy to the dead service is dropped before the directory setting is cleared.
    service.clear();
    android::hardware::host::connectToSocketDir("");
}

TEST_F(ServiceEndToEndTest, ManyClientsAtOnceLeaveNothingBehind) {
    // Let the service settle after a first client, then count what it holds with none.
    ChildProcess warmUp;
    ASSERT_TRUE(warmUp.start(mService.client({"cycle", "warmup.rec"})));
    ASSERT_EQ(0, warmUp.waitForExit());
    // The first client's exit does not mean the service is done with it. Counting before its
    // handler is gone would set the baselines too high and could hide a leak.
    ASSERT_TRUE(mService.waitForLog("ClientResourceHandler for " + pidText(warmUp.pid()) +
                                    " is deleted"));
    const int fdsBefore = settledCount([&] { return openFdCount(mService.pid()); });
    const int threadsBefore = settledCount([&] { return threadCount(mService.pid()); });

    constexpr int kClients = 32;
    constexpr int kKilledEvery = 4;  // every fourth client is killed while recording
    // Held by pointer, so a growing vector moves only pointers and each ChildProcess stays where
    // it was built.
    std::vector<std::unique_ptr<ChildProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ChildProcess>());
        // With 32 clients, the indexes 0, 4, ... 28 are the 8 to be killed; the other 24 finish by
        // themselves.
        std::string mode = i % kKilledEvery == 0 ? "record-and-wait" : "cycle";
        ASSERT_TRUE(clients.back()->start(
                mService.client({mode, "many-" + std::to_string(i) + ".rec"})));
    }
    // A second loop, so that all clients have been launched before the first is waited for or
    // killed; a single loop would run them one after another.
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        ChildProcess& client = *clients[i];
        if (i % kKilledEvery == 0) {
            std::string line;
            ASSERT_TRUE(client.readLine(&line)) << mService.log();
            client.kill(SIGKILL);
            client.waitForExit();
        } else {
            EXPECT_EQ(0, client.waitForExit());
        }
    }

    // Every client's record went, whether it closed itself or was killed.
    for (const auto& client : clients) {
        std::string pid = pidText(client->pid());
        EXPECT_TRUE(mService.waitForLog("ClientResourceHandler for " + pid + " is deleted"))
                << "client " << pid;
    }
    // The count may fall below the baseline, which is fine, so the test is for at most and not for
    // equal. It is polled because descriptors may be closed after the last log line.
    EXPECT_TRUE(waitUntil([&] { return openFdCount(mService.pid()) <= fdsBefore; }))
            << openFdCount(mService.pid()) << " fds, " << fdsBefore << " before";
    EXPECT_TRUE(waitUntil([&] { return threadCount(mService.pid()) <= threadsBefore; }))
            << threadCount(mService.pid()) << " threads, " << threadsBefore << " before";
}

TEST_F(ServiceEndToEndTest, MalformedMessageDropsOnlyThatConnection) {
    android::base::unique_fd dir;
    android::base::unique_fd raw;
    ASSERT_EQ(0, android::hardware::transport::openClientDir(mService.socketDir(), &dir));
    ASSERT_EQ(0, android::hardware::transport::connectAt(dir.get(), kSocketName, &raw));
    const char garbage[] = "not a message";
    // sizeof counts the terminating null, so 14 bytes go out. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    ASSERT_EQ(static_cast<ssize_t>(sizeof(garbage)),
              send(raw.get(), garbage, sizeof(garbage), MSG_NOSIGNAL));
    char byte;
    // recv waits for the peer and returns 0 once the connection is closed, so this is both the
    // wait and the check.
    EXPECT_EQ(0, recv(raw.get(), &byte, 1, 0));

    ChildProcess client;
    // An ordinary client must still get through a full cycle, which shows that the service
    // outlived the bad connection.
    ASSERT_TRUE(client.start(mService.client({"cycle", "after-garbage.rec"})));
    EXPECT_EQ(0, client.waitForExit()) << mService.log();
}

TEST_F(ServiceEndToEndTest, EmptyRecordsCarryingDescriptorsLeaveNoneBehind) {
    android::base::unique_fd dir;
    ASSERT_EQ(0, android::hardware::transport::openClientDir(mService.socketDir(), &dir));
    const int fdsBefore = settledCount([&] { return openFdCount(mService.pid()); });
    int ends[2];
    // The pipe is a witness: its read end reports end of file only when every copy of the write
    // end, in any process, has been closed.
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    android::base::unique_fd readEnd(ends[0]);
    android::base::unique_fd writeEnd(ends[1]);

    // More rounds than a 1024-descriptor limit would survive if each leaked its three.
    for (int round = 0; round < 400; ++round) {
        android::base::unique_fd raw;
        ASSERT_EQ(0, android::hardware::transport::connectAt(dir.get(), kSocketName, &raw));
        // Naming one descriptor three times is enough, since the receiver gets a new descriptor
        // for each entry.
        int carried[3] = {writeEnd.get(), writeEnd.get(), writeEnd.get()};
        char control[CMSG_SPACE(sizeof(carried))] = {};
        msghdr message{};
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* cmsg = CMSG_FIRSTHDR(&message);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN leaves out the padding at the end that CMSG_SPACE includes. On 64-bit Linux the
        // three ints take 12 bytes, giving a length of 28 in a buffer of 32.
        cmsg->cmsg_len = CMSG_LEN(sizeof(carried));
        memcpy(CMSG_DATA(cmsg), carried, sizeof(carried));
        // No data buffer is set, so the record has zero bytes and success is a return of 0,
        // although descriptors travel with it.
        ASSERT_EQ(0, sendmsg(raw.get(), &message, MSG_NOSIGNAL));
        char byte;
        // Waiting for the service to close the connection keeps the rounds apart: each record has
        // been dealt with before the next connection is made.
        ASSERT_EQ(0, recv(raw.get(), &byte, 1, 0)) << "round " << round;
    }
    EXPECT_TRUE(waitUntil([&] { return openFdCount(mService.pid()) <= fdsBefore; }))
            << openFdCount(mService.pid()) << " fds, " << fdsBefore << " before";
    // The test's own write end has to go first; while it is open, the read below would block and
    // never see end of file.
    writeEnd.reset();
    char byte;
    EXPECT_EQ(0, read(readEnd.get(), &byte, 1));  // the service holds no copy of the pipe

    ChildProcess client;
    ASSERT_TRUE(client.start(mService.client({"cycle", "after-empty-records.rec"})));
    EXPECT_EQ(0, client.waitForExit()) << mService.log();
}

TEST_F(ServiceEndToEndTest, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    struct stat status;
    ASSERT_EQ(0, stat(mService.socketDir().c_str(), &status));
    // The mask keeps only the permission bits, as st_mode also holds the file type. 0700 lets the
    // owner alone enter the directory.
    EXPECT_EQ(0700u, status.st_mode & 0777);

    // The private directory keeps the other user from even reaching the socket.
    ChildProcess peer;
    ASSERT_TRUE(peer.start(
            {TRANSPORT_PEER_PATH, mService.socketDir(), "PanelSquireService", "as-nobody"}));
    EXPECT_EQ(3, peer.waitForExit());
    // The peer's exit code is its own view; this confirms that the service registered nobody.
    EXPECT_TRUE(mService.logLines("new client is registered").empty());
}

TEST(ServiceSocketGroupTest, GroupSettingOpensTheDirectoryToThatGroup) {
    ServiceProcess service;
    // The test's own group is used because a process may give its files to a group it belongs to
    // without being root.
    ASSERT_TRUE(service.start({"--socket-group", std::to_string(getegid())})) << service.log();
    struct stat status;
    ASSERT_EQ(0, stat(service.socketDir().c_str(), &status));
    // The group may list and enter the directory but not add or replace entries. The socket itself
    // needs 0660, since connecting on Linux takes write permission on it.
    EXPECT_EQ(0750u, status.st_mode & 0777);
    EXPECT_EQ(getegid(), status.st_gid);
    ASSERT_EQ(0, stat(service.socketPath().c_str(), &status));
    EXPECT_EQ(0660u, status.st_mode & 0777);
    EXPECT_EQ(0, service.stop());
}

// With no directories given, the service works below $TMPDIR/panelsquire-<uid>, but only in
// directories of its own user that nobody else may write to: one that another user made
// first, or a symlink, would let that user choose its configuration and where it writes.
TEST(DefaultDirectoriesTest, SquattedDefaultOrSocketParentIsRefusedByName) {
    struct Case {
        const char* name;
        // Sets up the bad directory and returns the path that the refusal must name, which is not
        // always the base.
        std::function<std::string(const std::string& base, const TempDir& tmp)> plant;
        const char* why;
    } cases[] = {
            {"base is a symlink",
             [](const std::string& base, const TempDir& tmp) {
                 EXPECT_EQ(mkdir(tmp.file("elsewhere").c_str(), 0700), 0);
                 EXPECT_EQ(symlink(tmp.file("elsewhere").c_str(), base.c_str()), 0);
                 return base;
             },
             "it is a symlink"},
            {"base open to others",
             [](const std::string& base, const TempDir&) {
                 EXPECT_EQ(mkdir(base.c_str(), 0700), 0);
                 // mkdir filters its mode through the umask, so 0777 could end up as 0755; chmod
                 // sets the bits exactly.
                 EXPECT_EQ(chmod(base.c_str(), 0777), 0);
                 return base;
             },
             "others may write to it"},
            {"recordings is a symlink",
             [](const std::string& base, const TempDir& tmp) {
                 EXPECT_EQ(mkdir(base.c_str(), 0700), 0);
                 EXPECT_EQ(mkdir(tmp.file("elsewhere").c_str(), 0700), 0);
                 // The base is private here, so only the directory below it can be the cause of
                 // the refusal.
                 EXPECT_EQ(symlink(tmp.file("elsewhere").c_str(), (base + "/recordings").c_str()),
                           0);
                 return base + "/recordings";
             },
             "it is a symlink"},
            {"socket directory's parent open to others",
             [](const std::string&, const TempDir& tmp) {
                 // Without the sticky bit, anybody who can write to a directory may rename or
                 // remove entries in it, whoever owns them.
                 EXPECT_EQ(chmod(tmp.file("open").c_str(), 0777), 0);
                 return tmp.file("open");
             },
             "others may write to it and it is not sticky"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so nothing planted by one case is left for the next.
        TempDir tmp;
        const std::string base = tmp.file("panelsquire-" + std::to_string(geteuid()));
        ASSERT_EQ(mkdir(tmp.file("open").c_str(), 0700), 0);  // the socket directory's parent
        const std::string refused = c.plant(base, tmp);
        ChildProcess service;
        // Only the socket directory is given on the command line. TMPDIR makes the default base
        // fall on the path that the case has prepared.
        ASSERT_TRUE(service.start({PANELSQUIRE_SERVICE_PATH, "--socket-dir",
                                   tmp.file("open") + "/sockets"},
                                  tmp.file("stderr"),
                                  {"TMPDIR=" + tmp.path(), "PANELSQUIRE_RECORDINGS_DIR=",
                                   "PANELSQUIRE_CONFIG_DIR="}));
        EXPECT_EQ(service.waitForExit(), 1);
        EXPECT_NE(readTextFile(tmp.file("stderr"))
                          .find("panelsquire-service: refusing to use " + refused + ": " + c.why),
                  std::string::npos)
                << readTextFile(tmp.file("stderr"));
        // With the base linked to elsewhere, creating base/config would make elsewhere/config, so
        // its absence shows that the refusal came before anything was written.
        EXPECT_EQ(access(tmp.file("elsewhere/config").c_str(), F_OK), -1) << "written through";
    }
}

// Tests run as root here: another user's directory can be made for real.
TEST(DefaultDirectoriesTest, AnotherUsersDefaultDirectoryIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a directory another user owns";
    TempDir tmp;
    // The name ends in 0 because the check above lets only root get here.
    const std::string base = tmp.file("panelsquire-0");
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/config").c_str(), 0700), 0);
    // Mode 0700 and a real directory leave the owner as the only thing wrong. The change comes
    // last, after the config directory has been made inside.
    ASSERT_EQ(chown(base.c_str(), 1000, 1000), 0);
    ChildProcess service;
    ASSERT_TRUE(service.start({PANELSQUIRE_SERVICE_PATH, "--socket-dir", tmp.file("sockets")},
                              tmp.file("stderr"),
                              {"TMPDIR=" + tmp.path(), "PANELSQUIRE_RECORDINGS_DIR=",
                               "PANELSQUIRE_CONFIG_DIR="}));
    EXPECT_EQ(service.waitForExit(), 1);
    EXPECT_NE(readTextFile(tmp.file("stderr"))
                      .find("refusing to use " + base + ": it belongs to uid 1000, not to uid 0"),
              std::string::npos)
            << readTextFile(tmp.file("stderr"));
}

TEST(DefaultDirectoriesTest, MissingDefaultIsCreatedPrivateAndUsed) {
    TempDir tmp;
    const std::string base = tmp.file("panelsquire-" + std::to_string(geteuid()));
    ChildProcess service;
    ASSERT_TRUE(service.start({PANELSQUIRE_SERVICE_PATH, "--socket-dir", tmp.file("sockets")},
                              tmp.file("stderr"),
                              {"TMPDIR=" + tmp.path(), "PANELSQUIRE_RECORDINGS_DIR=",
                               "PANELSQUIRE_CONFIG_DIR="}));
    // The directories are examined only after the service reports that it is serving; before that
    // they might not exist yet.
    ASSERT_TRUE(waitUntil([&] {
        return readTextFile(tmp.file("stderr")).find("serving in") != std::string::npos;
    })) << readTextFile(tmp.file("stderr"));
    for (const std::string& dir : {base, base + "/recordings", base + "/config"}) {
        struct stat status;
        // lstat does not follow links, so a symlink to a directory would fail the S_ISDIR check.
        ASSERT_EQ(lstat(dir.c_str(), &status), 0) << dir;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << dir;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << dir;
    }
    service.kill(SIGTERM);
    EXPECT_EQ(service.waitForExit(), 0);
}

}  // namespace
}  // namespace panelsquire_test
