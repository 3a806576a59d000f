/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The process watch on real processes: an exit is told once, even of a process that was gone
 * and reaped before it was watched, and a cancelled watch tells nothing; a caller is followed
 * by the pidfd its connection came with, whatever holds its pid by the time it is watched.
 */

#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <hwbinder/IPCThreadState.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "service/ClientExitWatch.h"
#include "tests/support/PidReuse.h"
#include "tests/support/ServiceTest.h"

namespace panelsquire_test {
namespace {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::ClientExitWatch;

// A child that waits to be killed.
pid_t startChild() {
    const pid_t child = fork();
    if (child == 0) {
        for (;;) pause();
    }
    return child;
}

TEST(ProcessWatchTest, ExitIsToldOnceAndOnlyToWatchesStillWanted) {
    std::shared_ptr<ClientExitWatch> watch = ClientExitWatch::processWatch();
    const pid_t watched = startChild();
    const pid_t cancelled = startChild();
    ASSERT_GT(watched, 0);
    ASSERT_GT(cancelled, 0);
    std::atomic<int> told{0};
    std::atomic<int> toldCancelled{0};
    const uint64_t id = watch->watch(watched, [&](uint64_t) { ++told; });
    const uint64_t cancelledId = watch->watch(cancelled, [&](uint64_t) { ++toldCancelled; });
    ASSERT_NE(id, 0u);
    ASSERT_NE(cancelledId, 0u);
    EXPECT_FALSE(watch->hasExited(id));
    watch->cancel(cancelledId);

    kill(watched, SIGKILL);
    kill(cancelled, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return told == 1; }));
    EXPECT_TRUE(watch->hasExited(id));
    waitpid(watched, nullptr, 0);
    waitpid(cancelled, nullptr, 0);
    // Once a later watch has been told, a cancelled one that was kept would have been too.
    const pid_t later = startChild();
    std::atomic<int> toldLater{0};
    watch->watch(later, [&](uint64_t) { ++toldLater; });
    kill(later, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return toldLater == 1; }));
    waitpid(later, nullptr, 0);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldCancelled, 0);
}

TEST(ProcessWatchTest, ProcessReapedBeforeItIsWatchedIsToldAllTheSame) {
    std::shared_ptr<ClientExitWatch> watch = ClientExitWatch::processWatch();
    const pid_t gone = startChild();
    ASSERT_GT(gone, 0);
    kill(gone, SIGKILL);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);

    std::atomic<int> told{0};
    const uint64_t id = watch->watch(gone, [&](uint64_t) { ++told; });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(watch->hasExited(id));
    EXPECT_TRUE(waitUntil([&] { return told == 1; }));
}

// The transport took the caller's pidfd when it accepted the connection; by the time the call
// is served, the caller has exited and another process holds its pid. The watch follows the
// caller, so its exit is told, whatever the new holder of the pid does.
TEST(ProcessWatchTest, CallerWhosePidIsReusedBeforeTheCallIsWatchedByItsOwnPidfd) {
    std::shared_ptr<ClientExitWatch> watch = ClientExitWatch::processWatch();
    const pid_t caller = startChild();
    ASSERT_GT(caller, 0);
    android::base::unique_fd callerPidfd(static_cast<int>(syscall(SYS_pidfd_open, caller, 0)));
    ASSERT_TRUE(callerPidfd.ok());
    kill(caller, SIGKILL);
    ASSERT_EQ(waitpid(caller, nullptr, 0), caller);
    const pid_t reuser = startChildWithPid(caller);
    if (reuser < 0) GTEST_SKIP() << "pid " << caller << " could not be reused (needs root)";

    std::atomic<int> told{0};
    uint64_t id = 0;
    {
        android::hardware::CallingProcess process;
        process.pidfd = callerPidfd.get();
        android::hardware::CallingIdentityScope identity(caller, getuid(), process);
        id = watch->watch(caller, [&](uint64_t) { ++told; });
    }
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(waitUntil([&] { return told == 1; }));
    EXPECT_TRUE(watch->hasExited(id));
    kill(reuser, SIGKILL);
    waitpid(reuser, nullptr, 0);
}

// Reaped before its connection was even accepted: its pid is no longer its own.
TEST(ProcessWatchTest, CallerGoneAtAcceptIsToldAsExitedThoughItsPidRuns) {
    std::shared_ptr<ClientExitWatch> watch = ClientExitWatch::processWatch();
    const pid_t holder = startChild();
    ASSERT_GT(holder, 0);
    std::atomic<int> told{0};
    uint64_t id = 0;
    {
        android::hardware::CallingProcess process;
        process.gone = true;
        android::hardware::CallingIdentityScope identity(holder, getuid(), process);
        id = watch->watch(holder, [&](uint64_t) { ++told; });
    }
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(waitUntil([&] { return told == 1; }));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

}  // namespace
}  // namespace panelsquire_test
