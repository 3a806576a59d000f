/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The ring a logger keeps in a client's shared memory, so a reader in another process sees
 * frames live. The client fills the header's magic and the region's size; the logger lays
 * out the slots and copies each frame into the next one with a sequence number. All fields
 * are little-endian; the region starts page-aligned.
 *
 *   header (64 bytes)
 *     0  u32 magic         "PSRG" (0x47525350), set by the client
 *     4  u32 version       1, set by the logger
 *     8  u64 region size   bytes of the whole region, set by the client
 *    16  u32 slot size     bytes of one slot, a multiple of 8; 0 until the first frame
 *    20  u32 slot count    0 until the first frame
 *    24  u32 generation    changes whenever the logger lays the slots out anew
 *    32  u64 published     sequence number of the newest complete frame, 0 before any
 *    40  u32 waiters       readers asleep on published's low 32 bits (a futex word, shared
 *                          across processes); the writer wakes them after it publishes, and
 *                          makes no system call while the count is 0
 *   slot i at 64 + i * slot size
 *     0  u64 sequence      of the frame in the slot; ~0 while it is being written
 *     8  u32 length        of the frame packet
 *    16  the frame packet
 *
 * Frame n (counted from 1) goes to slot (n - 1) % slot count. A reader reads the slot's
 * sequence, copies the packet, reads the sequence again: the copy is sound when both equal
 * n; anything else means the writer has lapped the reader (an overrun). The writer copies a
 * packet with plain stores between the two sequence stores: the ring is read from other
 * processes, never by another thread of the writer's.
 */

#ifndef RECORDINGFORMAT_SHAREDRING_H
#define RECORDINGFORMAT_SHAREDRING_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recordingformat {

namespace ring {
constexpr uint32_t kMagic = 0x47525350;
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 64;
constexpr size_t kMagicOffset = 0;
constexpr size_t kVersionOffset = 4;
constexpr size_t kRegionSizeOffset = 8;
constexpr size_t kSlotSizeOffset = 16;
constexpr size_t kSlotCountOffset = 20;
constexpr size_t kGenerationOffset = 24;
constexpr size_t kPublishedOffset = 32;
constexpr size_t kWaitersOffset = 40;
constexpr size_t kSlotSequenceOffset = 0;
constexpr size_t kSlotLengthOffset = 8;
constexpr size_t kSlotPacketOffset = 16;
constexpr uint64_t kSlotBusy = ~uint64_t(0);
}  // namespace ring

// What a client does before handing the region over.
void initSharedRingHeader(void* region, uint64_t regionSize);

// The logger's side. Not thread-safe: the logger serialises its use.
class SharedRingWriter {
  public:
    // 0, or -EINVAL (no valid header, misaligned), -EFAULT (the stated size is not all shared
    // memory of this process), -ENOSPC (not room for one slot of frameSize bytes). Touches the
    // header only; the first publish lays out the slots.
    int attach(void* region, size_t frameSize);
    void detach() { mRegion = nullptr; }
    bool attached() const { return mRegion != nullptr; }

    // One piece of a packet that is published from pieces in order.
    struct Piece {
        const uint8_t* data;
        size_t size;
    };
    // Copies one frame packet into the next slot; false if it cannot fit the region.
    bool publish(const uint8_t* packet, size_t length) {
        const Piece whole{packet, length};
        return publish(&whole, 1);
    }
    // As publish, of the packet that the pieces make in order: each byte is copied once,
    // straight into the slot.
    bool publish(const Piece* pieces, size_t count);

  private:
    // Slots of frameSize bytes that fit a region of regionSize bytes; 0 when none does.
    static uint64_t slotCountFor(uint64_t regionSize, size_t frameSize);
    bool layOut(size_t frameSize);

    uint8_t* mRegion = nullptr;
    uint64_t mRegionSize = 0;  // as validated at attach; the client may scribble later
    uint32_t mSlotSize = 0;
    uint32_t mSlotCount = 0;
    uint32_t mGeneration = 0;
    uint64_t mSequence = 0;
};

// A reader's side, usable from any process that maps the region.
class SharedRingReader {
  public:
    explicit SharedRingReader(const void* region) : mRegion(static_cast<const uint8_t*>(region)) {}

    uint64_t published() const;
    // Sleeps until published() is no longer `seen`, or for timeoutMs (-1: without end), or
    // until wake(): the newest published. Costs no CPU while nothing is published.
    uint64_t waitPublished(uint64_t seen, int timeoutMs) const;
    // Ends every wait on the region now, from any process or thread.
    void wake() const;
    uint32_t generation() const;
    uint32_t slotCount() const;
    // Copies frame `sequence` out: 0, -EAGAIN when not published yet, -EOVERFLOW when it was
    // overwritten before or while it was read.
    int read(uint64_t sequence, std::vector<uint8_t>* packet) const;

  private:
    const uint8_t* mRegion;
};

// Follows a ring from the frames published after it was made: each call hands over the next
// whole frame, skipping past what the writer overran (a new layout of the slots reads as an
// overrun). A new region handed to the logger starts it over at the newest frame. One thread
// at a time.
class SharedRingFollower {
  public:
    explicit SharedRingFollower(const void* region);

    // 0 with the next frame's packet, -EAGAIN when no newer frame is there yet.
    int next(std::vector<uint8_t>* packet);
    // 0 with the newest frame, skipping any older unread ones (for a display that only ever
    // shows the latest); -EAGAIN when nothing newer than the last one handed over.
    int newest(std::vector<uint8_t>* packet);
    // Frames that went by unread because the writer overran them or the reader skipped them.
    uint64_t skipped() const { return mSkipped; }

  private:
    void followLayout();

    SharedRingReader mReader;
    uint64_t mNext;  // sequence of the next frame to hand over
    uint64_t mSkipped = 0;
};

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_SHAREDRING_H
