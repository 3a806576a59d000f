/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The process watch on real processes, of each kind (pidfds, and the polling of /proc that
 * kernels before 5.3 get): an exit is told once, even of a process that was gone and reaped
 * before it was watched or is a zombie not reaped yet, and a cancelled watch tells nothing.
 */

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "service/ClientExitWatch.h"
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

using Kind = ClientExitWatch::Kind;

class ProcessWatchTest : public testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        watch = ClientExitWatch::newProcessWatch(GetParam());
        if (watch == nullptr) GTEST_SKIP() << "this kernel has no pidfd_open";
    }
    std::shared_ptr<ClientExitWatch> watch;
};

TEST_P(ProcessWatchTest, ExitIsToldOnceAndOnlyToWatchesStillWanted) {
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

TEST_P(ProcessWatchTest, ProcessReapedBeforeItIsWatchedIsToldAllTheSame) {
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

INSTANTIATE_TEST_SUITE_P(EachKind, ProcessWatchTest,
                         testing::Values(Kind::kPidfd, Kind::kProcPolling),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::kPidfd ? "Pidfd" : "ProcPolling";
                         });

// On this host's kernel (5.3 or later) the service's own watch is the pidfd one.
TEST(ProcessWatchKindTest, PidfdIsTakenWhereTheKernelHasIt) {
    EXPECT_EQ(Kind::kPidfd, ClientExitWatch::availableKind());
    EXPECT_NE(nullptr, ClientExitWatch::processWatch());
}

}  // namespace
}  // namespace panelsquire_test
