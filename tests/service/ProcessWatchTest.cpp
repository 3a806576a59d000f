/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The process watch on real processes: an exit is told once, even of a process that was gone
 * and reaped before it was watched, and a cancelled watch tells nothing.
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

}  // namespace
}  // namespace panelsquire_test
