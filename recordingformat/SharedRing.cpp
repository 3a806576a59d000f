/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <recordingformat/SharedRing.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <recordingformat/LittleEndian.h>

namespace recordingformat {

namespace {

// The sequence words are shared with other processes: plain atomics on the mapped memory.
uint64_t loadAcquire(const uint8_t* p) {
    return __atomic_load_n(reinterpret_cast<const uint64_t*>(p), __ATOMIC_ACQUIRE);
}

void storeRelease(uint8_t* p, uint64_t v) {
    __atomic_store_n(reinterpret_cast<uint64_t*>(p), v, __ATOMIC_RELEASE);
}

// The half of the published word that holds its low bits: the futex readers sleep on. Not
// FUTEX_PRIVATE: the writer is another process.
uint32_t* publishedWord(const uint8_t* region) {
    const size_t low = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4;
    return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(region) + ring::kPublishedOffset + low);
}

uint32_t* waitersWord(const uint8_t* region) {
    return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(region) + ring::kWaitersOffset);
}

void wakeAll(const uint8_t* region) {
    syscall(SYS_futex, publishedWord(region), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// True when [address, address + size) lies in one shared mapping of this process, so a
// client cannot make the logger write past its region into the service's memory.
bool isSharedMapping(const void* address, uint64_t size) {
    FILE* maps = fopen("/proc/self/maps", "re");
    if (maps == nullptr) return false;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    bool covered = false;
    char line[512];
    while (fgets(line, sizeof(line), maps) != nullptr) {
        uintptr_t start = 0;
        uintptr_t end = 0;
        char perms[8] = {};
        if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s", &start, &end, perms) != 3) continue;
        if (begin < start || begin >= end) continue;
        covered = perms[0] == 'r' && perms[1] == 'w' && perms[3] == 's' && size <= end - begin;
        break;
    }
    fclose(maps);
    return covered;
}

// Copies a packet, given in pieces, into a slot. A plain copy: the region is shared with
// readers in other processes, and a reader trusts a copy only when the slot's sequence number
// is the frame's both before and after it, so a copy it raced with is never used. The
// sequence words alone are atomic.
void copyPieces(uint8_t* slot, const SharedRingWriter::Piece* pieces, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (pieces[i].size == 0) continue;
        memcpy(slot, pieces[i].data, pieces[i].size);
        slot += pieces[i].size;
    }
}

}  // namespace

void initSharedRingHeader(void* region, uint64_t regionSize) {
    uint8_t* p = static_cast<uint8_t*>(region);
    memset(p, 0, ring::kHeaderSize);
    putLe32(p + ring::kMagicOffset, ring::kMagic);
    putLe64(p + ring::kRegionSizeOffset, regionSize);
}

int SharedRingWriter::attach(void* region, size_t frameSize) {
    mRegion = nullptr;
    if (region == nullptr) return -EINVAL;
    if (reinterpret_cast<uintptr_t>(region) % 8 != 0) return -EINVAL;
    uint8_t* p = static_cast<uint8_t*>(region);
    if (!isSharedMapping(p, ring::kHeaderSize)) return -EFAULT;
    if (getLe32(p + ring::kMagicOffset) != ring::kMagic) return -EINVAL;
    const uint64_t regionSize = getLe64(p + ring::kRegionSizeOffset);
    if (regionSize < ring::kHeaderSize || !isSharedMapping(p, regionSize)) return -EFAULT;

    if (frameSize > 0 && slotCountFor(regionSize, frameSize) == 0) return -ENOSPC;

    mRegion = p;
    mRegionSize = regionSize;
    mSequence = 0;
    mGeneration = getLe32(p + ring::kGenerationOffset);
    putLe32(p + ring::kVersionOffset, ring::kVersion);
    storeRelease(p + ring::kPublishedOffset, 0);
    // The slots are laid out by the first frame, on the frame thread: a large region costs its
    // giver nothing, and no slot of a region is touched before a frame needs it.
    mSlotSize = 0;
    mSlotCount = 0;
    putLe32(p + ring::kSlotSizeOffset, 0);
    putLe32(p + ring::kSlotCountOffset, 0);
    return 0;
}

uint64_t SharedRingWriter::slotCountFor(uint64_t regionSize, size_t frameSize) {
    const uint64_t slotSize = (ring::kSlotPacketOffset + frameSize + 7) & ~uint64_t(7);
    if (slotSize > UINT32_MAX) return 0;
    return (regionSize - ring::kHeaderSize) / slotSize;
}

bool SharedRingWriter::layOut(size_t frameSize) {
    const uint64_t slotSize = (ring::kSlotPacketOffset + frameSize + 7) & ~uint64_t(7);
    const uint64_t slotCount = slotCountFor(mRegionSize, frameSize);
    if (slotCount == 0) return false;
    mSlotSize = static_cast<uint32_t>(slotSize);
    mSlotCount = static_cast<uint32_t>(std::min<uint64_t>(slotCount, UINT32_MAX));
    ++mGeneration;
    for (uint32_t i = 0; i < mSlotCount; ++i) {
        storeRelease(mRegion + ring::kHeaderSize + uint64_t(i) * mSlotSize, 0);
    }
    putLe32(mRegion + ring::kSlotSizeOffset, mSlotSize);
    putLe32(mRegion + ring::kSlotCountOffset, mSlotCount);
    __atomic_store_n(reinterpret_cast<uint32_t*>(mRegion + ring::kGenerationOffset), mGeneration,
                     __ATOMIC_RELEASE);
    return true;
}

bool SharedRingWriter::publish(const Piece* pieces, size_t count) {
    if (mRegion == nullptr) return false;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) length += pieces[i].size;
    if (mSlotSize == 0 || ring::kSlotPacketOffset + length > mSlotSize) {
        if (!layOut(length)) return false;
    }
    const uint64_t sequence = ++mSequence;
    uint8_t* slot = mRegion + ring::kHeaderSize + ((sequence - 1) % mSlotCount) * mSlotSize;
    // Marked busy before any byte of the packet changes (the fence keeps every later store
    // behind the mark), and given its number only after the last byte (release).
    __atomic_exchange_n(reinterpret_cast<uint64_t*>(slot), ring::kSlotBusy, __ATOMIC_ACQ_REL);
#if !defined(__SANITIZE_THREAD__)
    // The thread sanitizer models no fence (the compiler refuses one under it), and the
    // ring's readers are other processes, which it does not see.
    __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
    putLe32(slot + ring::kSlotLengthOffset, static_cast<uint32_t>(length));
    copyPieces(slot + ring::kSlotPacketOffset, pieces, count);
    storeRelease(slot + ring::kSlotSequenceOffset, sequence);
    // Sequentially consistent, as the reader's count of itself and its look at published
    // are: of a reader counting itself and this store, one sees the other, so no reader
    // sleeps through a frame.
    __atomic_store_n(reinterpret_cast<uint64_t*>(mRegion + ring::kPublishedOffset), sequence,
                     __ATOMIC_SEQ_CST);
    if (__atomic_load_n(waitersWord(mRegion), __ATOMIC_SEQ_CST) != 0) wakeAll(mRegion);
    return true;
}

uint64_t SharedRingReader::published() const {
    return loadAcquire(mRegion + ring::kPublishedOffset);
}

uint64_t SharedRingReader::waitPublished(uint64_t seen, int timeoutMs) const {
    uint32_t* waiters = waitersWord(mRegion);
    __atomic_fetch_add(waiters, 1, __ATOMIC_SEQ_CST);
    uint64_t now = __atomic_load_n(
            reinterpret_cast<const uint64_t*>(mRegion + ring::kPublishedOffset), __ATOMIC_SEQ_CST);
    if (now == seen) {
        timespec timeout{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000};
        // Returns at once if the word changed since it was read, when woken, or at the
        // timeout; a spurious return only costs the caller another look.
        syscall(SYS_futex, publishedWord(mRegion), FUTEX_WAIT, uint32_t(seen),
                timeoutMs < 0 ? nullptr : &timeout, nullptr, 0);
        now = published();
    }
    __atomic_fetch_sub(waiters, 1, __ATOMIC_RELAXED);
    return now;
}

void SharedRingReader::wake() const {
    wakeAll(mRegion);
}

int SharedRingReader::read(uint64_t sequence, std::vector<uint8_t>* packet) const {
    if (sequence == 0 || sequence > published()) return -EAGAIN;
    const uint32_t slotSize = getLe32(mRegion + ring::kSlotSizeOffset);
    const uint32_t slotCount = getLe32(mRegion + ring::kSlotCountOffset);
    if (slotSize <= ring::kSlotPacketOffset || slotCount == 0) return -EOVERFLOW;
    const uint8_t* slot = mRegion + ring::kHeaderSize + ((sequence - 1) % slotCount) * slotSize;
    if (loadAcquire(slot + ring::kSlotSequenceOffset) != sequence) return -EOVERFLOW;
    uint32_t length = getLe32(slot + ring::kSlotLengthOffset);
    if (length > slotSize - ring::kSlotPacketOffset) return -EOVERFLOW;
    packet->resize(length);
    // Acquire loads: none of the copy can drift past the second look at the sequence.
    const uint8_t* words = slot + ring::kSlotPacketOffset;
    for (size_t offset = 0; offset < length; offset += 8) {
        const uint64_t word = __atomic_load_n(reinterpret_cast<const uint64_t*>(words + offset),
                                              __ATOMIC_ACQUIRE);
        memcpy(packet->data() + offset, &word, std::min<size_t>(8, length - offset));
    }
    if (__atomic_load_n(reinterpret_cast<const uint64_t*>(slot), __ATOMIC_RELAXED) != sequence) {
        return -EOVERFLOW;
    }
    return 0;
}

uint32_t SharedRingReader::slotCount() const {
    return getLe32(mRegion + ring::kSlotCountOffset);
}

uint32_t SharedRingReader::generation() const {
    return __atomic_load_n(reinterpret_cast<const uint32_t*>(mRegion + ring::kGenerationOffset),
                           __ATOMIC_ACQUIRE);
}

SharedRingFollower::SharedRingFollower(const void* region)
    : mReader(region), mNext(mReader.published() + 1) {}

void SharedRingFollower::followLayout() {
    // Sequence numbers go on across a new layout, so a reader goes on too (reading a slot laid
    // out anew reads as an overrun). Only a new writer, counting from 1 again, starts it over.
    const uint64_t published = mReader.published();
    if (published + 1 < mNext) mNext = published == 0 ? 1 : published;
}

int SharedRingFollower::next(std::vector<uint8_t>* packet) {
    for (;;) {
        followLayout();
        const int result = mReader.read(mNext, packet);
        if (result == 0) {
            ++mNext;
            return 0;
        }
        if (result == -EAGAIN) return -EAGAIN;
        // Overrun: go to the oldest frame that can still be whole.
        const uint64_t published = mReader.published();
        const uint32_t slots = mReader.slotCount();
        const uint64_t oldest = published > slots ? published - slots + 1 : 1;
        const uint64_t target = std::max(oldest + 1, mNext + 1);
        mSkipped += target - mNext;
        mNext = target;
    }
}

int SharedRingFollower::newest(std::vector<uint8_t>* packet) {
    followLayout();
    const uint64_t published = mReader.published();
    if (published < mNext) return -EAGAIN;
    mSkipped += published - mNext;
    mNext = published;
    return next(packet);
}

}  // namespace recordingformat
