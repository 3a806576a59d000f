/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The producer's packet buffers come back once no logger holds them, and never while one does.
 */

#include <gtest/gtest.h>

#include "emulator/recording/PacketPool.h"

namespace glintPad {
namespace emulator {
namespace {

TEST(PacketPoolTest, TheOldestBufferComesBackOnceNoOneElseHoldsIt) {
    PacketPool pool(8);
    auto first = pool.acquire(100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(100u, first->size());
    const std::vector<uint8_t>* address = first.get();

    auto second = pool.acquire(100);
    EXPECT_NE(address, second.get()) << "the first is still held";

    first.reset();
    second.reset();
    auto again = pool.acquire(60);
    EXPECT_EQ(address, again.get()) << "the oldest, let go of, is taken back";
    EXPECT_EQ(60u, again->size());
    EXPECT_EQ(2u, pool.kept());
}

TEST(PacketPoolTest, ABufferStillHeldByALoggerIsNeverHandedOutAgain) {
    PacketPool pool(8);
    std::shared_ptr<const std::vector<uint8_t>> logger = pool.acquire(16);
    for (int i = 0; i < 20; ++i) {
        auto next = pool.acquire(16);
        EXPECT_NE(logger.get(), next.get()) << "round " << i;
    }
}

TEST(PacketPoolTest, KeepsAtMostItsLimitAndTakesNothingBackWhenToldNot) {
    PacketPool pool(2);
    std::vector<std::shared_ptr<std::vector<uint8_t>>> held;
    for (int i = 0; i < 5; ++i) held.push_back(pool.acquire(8));
    EXPECT_EQ(2u, pool.kept());
    const std::vector<uint8_t>* oldest = held[0].get();
    held.clear();
    EXPECT_NE(oldest, pool.acquire(8, false).get()) << "reuse false makes a new buffer";
    EXPECT_EQ(oldest, pool.acquire(8).get());
}

// A writer's last reads of a buffer must be seen to be over before it is resized for reuse.
TEST(PacketPoolTest, ABufferTakenBackIsSyncedBeforeItIsResized) {
    PacketPool pool(8);
    int syncs = 0;
    size_t sizeWhenSynced = 0;
    auto first = pool.acquire(100);
    const std::vector<uint8_t>* address = first.get();
    auto fresh = pool.acquire(50, true, [&] { ++syncs; });
    EXPECT_EQ(0, syncs) << "a new buffer needs no sync";

    first.reset();
    auto again = pool.acquire(60, true, [&] {
        ++syncs;
        sizeWhenSynced = address->size();
    });
    ASSERT_EQ(address, again.get());
    EXPECT_EQ(1, syncs);
    EXPECT_EQ(100u, sizeWhenSynced) << "synced before the buffer was touched";
    EXPECT_EQ(60u, again->size());
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
