/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A follower of the shared ring hands frames over in order, skips what the writer overran
 * and goes on across a new layout or a new writer; a reader sleeps until a frame is
 * published, also from another process; a packet published in pieces reads back as the whole.
 */

#include <gtest/gtest.h>
#include <recordingformat/Packets.h>
#include <recordingformat/SharedRing.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace recordingformat {
namespace {

constexpr size_t kRegionSize = 4096;

class SharedRingFollowerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mRegion = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1,
                       0);
        ASSERT_NE(mRegion, MAP_FAILED);
        initSharedRingHeader(mRegion, kRegionSize);
        ASSERT_EQ(mWriter.attach(mRegion, 0), 0);
    }
    void TearDown() override { munmap(mRegion, kRegionSize); }

    void publish(uint64_t number, uint16_t rows = 2) {
        Frame f;
        f.header.number = number;
        f.header.rows = rows;
        f.header.columns = 2;
        f.nodes.assign(size_t(rows) * 2, 0);
        const std::vector<uint8_t> packet = encodeFrame(f);
        ASSERT_TRUE(mWriter.publish(packet.data(), packet.size()));
    }

    uint64_t numberOf(const std::vector<uint8_t>& packet) {
        FrameHeader header;
        EXPECT_TRUE(decodeFrameHeader(packet.data(), packet.size(), &header));
        return header.number;
    }

    void* mRegion = nullptr;
    SharedRingWriter mWriter;
};

TEST_F(SharedRingFollowerTest, HandsFramesOverInOrderAndSkipsWhatWasOverrun) {
    publish(1);  // before the follower: not its to read
    SharedRingFollower follower(mRegion);
    std::vector<uint8_t> packet;
    EXPECT_EQ(follower.next(&packet), -EAGAIN);
    publish(2);
    publish(3);
    ASSERT_EQ(follower.next(&packet), 0);
    EXPECT_EQ(numberOf(packet), 2u);
    ASSERT_EQ(follower.next(&packet), 0);
    EXPECT_EQ(numberOf(packet), 3u);
    EXPECT_EQ(follower.next(&packet), -EAGAIN);

    const uint32_t slots = SharedRingReader(mRegion).slotCount();
    ASSERT_GT(slots, 2u);
    for (uint64_t n = 4; n < 4 + 3 * slots; ++n) publish(n);
    std::vector<uint64_t> seen;
    while (follower.next(&packet) == 0) seen.push_back(numberOf(packet));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3 + 3 * slots);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1);
    EXPECT_EQ(follower.skipped() + seen.size(), 3 * slots);
}

TEST_F(SharedRingFollowerTest, NewestSkipsToTheLatestAndReadingGoesOnAcrossANewLayout) {
    SharedRingFollower follower(mRegion);
    for (uint64_t n = 1; n <= 5; ++n) publish(n);
    std::vector<uint8_t> packet;
    ASSERT_EQ(follower.newest(&packet), 0);
    EXPECT_EQ(numberOf(packet), 5u);
    EXPECT_EQ(follower.skipped(), 4u);
    EXPECT_EQ(follower.newest(&packet), -EAGAIN);

    publish(6, 8);  // a larger frame lays the slots out anew
    publish(7, 8);
    ASSERT_EQ(follower.next(&packet), 0);
    EXPECT_EQ(numberOf(packet), 6u);
    ASSERT_EQ(follower.next(&packet), 0);
    EXPECT_EQ(numberOf(packet), 7u);

    // A region handed over anew: its writer counts from 1 again.
    initSharedRingHeader(mRegion, kRegionSize);
    ASSERT_EQ(mWriter.attach(mRegion, 0), 0);
    publish(8);
    ASSERT_EQ(follower.next(&packet), 0);
    EXPECT_EQ(numberOf(packet), 8u);
}

TEST_F(SharedRingFollowerTest, PacketPublishedInPiecesReadsBackWhole) {
    // Splits of a 61-byte packet: on word ends, inside words, empty pieces, single bytes.
    const std::vector<std::vector<size_t>> splits = {
            {61}, {8, 53}, {3, 58}, {0, 61, 0}, {7, 1, 9, 44}, {5, 2, 1, 53},
            std::vector<size_t>(61, 1), {60, 1},
    };
    std::vector<uint8_t> packet(61);
    std::iota(packet.begin(), packet.end(), uint8_t(1));
    SharedRingReader reader(mRegion);
    uint64_t sequence = 0;
    for (const std::vector<size_t>& split : splits) {
        SCOPED_TRACE(testing::PrintToString(split));
        std::vector<SharedRingWriter::Piece> pieces;
        size_t at = 0;
        for (size_t size : split) {
            pieces.push_back({packet.data() + at, size});
            at += size;
        }
        ASSERT_EQ(at, packet.size());
        ASSERT_TRUE(mWriter.publish(pieces.data(), pieces.size()));
        std::vector<uint8_t> got;
        ASSERT_EQ(reader.read(++sequence, &got), 0);
        EXPECT_EQ(got, packet);
    }
}

}  // namespace
}  // namespace recordingformat

namespace recordingformat {
namespace {

uint32_t waitersOf(const void* region) {
    return __atomic_load_n(
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(region) +
                                              ring::kWaitersOffset),
            __ATOMIC_ACQUIRE);
}

TEST_F(SharedRingFollowerTest, AReaderInAnotherProcessSleepsUntilTheWriterPublishes) {
    publish(1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);  // a wake that never comes fails the test instead of hanging it
        const uint64_t seen = SharedRingReader(mRegion).waitPublished(1, -1);
        _exit(seen == 2 ? 0 : 1);
    }
    // Publish only once the child sleeps, so that the wake is what ends its wait.
    while (waitersOf(mRegion) == 0) usleep(1000);
    publish(2);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(waitersOf(mRegion), 0u);
}

TEST_F(SharedRingFollowerTest, AWaitEndsAtItsTimeoutOrAtWakeWithNothingPublished) {
    publish(1);
    SharedRingReader reader(mRegion);
    EXPECT_EQ(reader.waitPublished(1, 5), 1u);
    EXPECT_EQ(reader.waitPublished(0, -1), 1u) << "already newer: no sleep";
    std::atomic<bool> done{false};
    uint64_t seen = 0;
    std::thread waiter([&] {
        seen = reader.waitPublished(1, -1);
        done = true;
    });
    // A wake before the waiter sleeps is lost: repeated until it has returned.
    while (!done.load()) {
        reader.wake();
        usleep(1000);
    }
    waiter.join();
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(waitersOf(mRegion), 0u);
}

}  // namespace
}  // namespace recordingformat
