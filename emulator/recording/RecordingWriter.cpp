/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording logger's two paths: each frame straight into the shared ring on the producer's
 * thread, and the frames for the file through the queue to its turns on the writer pool, one
 * for a batch rather than one for each frame.
 */

#include <glintpad/TLog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include "emulator/recording/DataLoggerImpl.h"
#include "emulator/recording/WriterPool.h"

namespace glintPad {

using emulator::FramePacket;
using emulator::RecordingTally;

namespace {

constexpr const char* kTag = "glintPad";
constexpr const char* kModule = "DataLogger";
constexpr size_t kQueueBytes = 8 << 20;  // frames waiting for the disk
constexpr size_t kMinQueueFrames = 16;
// Markers kept for the next frame while frames are dropped; past this they are dropped too.
constexpr size_t kMaxCarriedBytes = 64 << 10;
// The longest a queued frame waits for the file when no batch fills: at a slow frame rate the
// writer pool takes a turn for the logger about once in this time, not at every frame.
constexpr std::chrono::milliseconds kMaxWriteDelay{100};

}  // namespace

int DataLogger::Impl::beginRecording(size_t frameSize) {
    std::lock_guard<std::mutex> guard(lock);
    if (state != STATE_PREPARED) return -EINVAL;
    // Frames behind no configuration packet could not be read.
    if (file != nullptr && !headWritten) return -EINVAL;
    if (packetSize != 0 && packetSize != frameSize) return -ESTALE;
    std::lock_guard<std::mutex> queueGuard(queueLock);
    if (recording) return -EALREADY;
    queueCapacity = std::max(kMinQueueFrames, kQueueBytes / std::max<size_t>(frameSize, 1));
    toFile = file != nullptr;
    queuedBytes = 0;
    rollingFile = file != nullptr && output == OUTPUT_ROLLING_LOG;
    stateOwed = file != nullptr;
    ending = false;
    warnedDrop = false;
    warnedWrite = false;
    warnedRing = false;
    if (!emulator::WriterPool::instance().ready()) return -EAGAIN;
    recording = true;
    return 0;
}

bool DataLogger::Impl::writesFile() {
    std::lock_guard<std::mutex> guard(lock);
    return file != nullptr;
}

bool DataLogger::Impl::wantsPipelineState() {
    std::lock_guard<std::mutex> guard(queueLock);
    return recording && (rollingFile || stateOwed);
}

void DataLogger::Impl::syncWithWriter() {
    std::lock_guard<std::mutex> guard(queueLock);
}

void DataLogger::Impl::offerFrame(const FramePacket& frame, bool waitForRoom,
                                  const FramePacket& before, const FramePacket& after,
                                  const FramePacket& state, bool stateNeeded) {
    // The ring first: it is live, and it sees a frame the file's queue has no room for.
    publishToRing(*frame);

    std::unique_lock<std::mutex> guard(queueLock);
    if (!recording || ending || !toFile) return;
    if (waitForRoom) {
        queueRoom.wait(guard, [this] { return queue.size() < queueCapacity || ending; });
        if (ending) return;
    }
    if (queue.size() >= queueCapacity) {
        ++queueDrops;
        // A re-run cannot cross the gap: the next frame kept starts from its own state.
        stateOwed = true;
        if (before != nullptr && carried.size() < kMaxCarriedBytes) {
            carried.insert(carried.end(), before->begin(), before->end());
        }
        if (!warnedDrop) {
            warnedDrop = true;
            printTLog(4, kTag, kModule, __LINE__,
                      "recording falls behind: frames are dropped and counted");
        }
        return;
    }
    FramePacket ahead = before;
    if (!carried.empty()) {
        auto joined = std::make_shared<std::vector<uint8_t>>(std::move(carried));
        carried.clear();
        if (before != nullptr) joined->insert(joined->end(), before->begin(), before->end());
        ahead = std::move(joined);
    }
    const auto now = std::chrono::steady_clock::now();
    queuedBytes += frame->size();
    const bool needed = state != nullptr && (stateNeeded || stateOwed);
    if (state != nullptr) stateOwed = false;
    queue.push_back(
            emulator::QueuedFrame{frame, std::move(ahead), after, queueDrops, state, needed});
    // A turn is due when the first frame has waited its time, sooner when a batch fills.
    if (!scheduled) {
        scheduled = true;
        hurried = false;
        emulator::WriterPool::instance().post(
                this, [this] { return writeTurn(); }, now + kMaxWriteDelay);
    } else if (queuedBytes >= kBatchBytes && !hurried) {
        hurried = true;
        emulator::WriterPool::instance().hurry(this);
    }
}

void DataLogger::Impl::publishToRing(const std::vector<uint8_t>& frame) {
    std::lock_guard<std::mutex> ringGuard(ringLock);
    uint64_t dropped = 0;
    bool liveOnly = false;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        if (!recording || ending) return;
        dropped = queueDrops + writeDrops;
        liveOnly = !toFile;
    }
    if (!ring.attached()) return;
    // This logger's head, then the rest of the shared packet: one copy, into the slot.
    const size_t headSize = std::min(frame.size(), kFrameHeadBytes);
    ringHead.resize(headSize);
    memcpy(ringHead.data(), frame.data(), headSize);
    recordingformat::putFrameDroppedBefore(
            ringHead.data(), static_cast<uint32_t>(std::min<uint64_t>(dropped, UINT32_MAX)));
    const recordingformat::SharedRingWriter::Piece pieces[] = {
            {ringHead.data(), headSize}, {frame.data() + headSize, frame.size() - headSize}};
    const bool published = ring.publish(pieces, 2);
    if (!published && !warnedRing) {
        warnedRing = true;
        printTLog(4, kTag, kModule, __LINE__, "shared buffer too small for a frame of %zu bytes",
                  frame.size());
    }
    // Live only: the ring is the output.
    if (liveOnly && published) {
        std::lock_guard<std::mutex> guard(queueLock);
        ++counts.framesWritten;
    }
}

void DataLogger::Impl::endRecording() {
    std::unique_lock<std::mutex> guard(queueLock);
    if (!recording) return;
    // Nothing is queued from here on; what is queued is written, now.
    ending = true;
    queueRoom.notify_all();
    if (scheduled) emulator::WriterPool::instance().hurry(this);
    drained.wait(guard, [this] { return !scheduled; });
    recording = false;
    ending = false;
}

RecordingTally DataLogger::Impl::tally() {
    std::lock_guard<std::mutex> guard(queueLock);
    RecordingTally result = counts;
    result.framesDropped = queueDrops + writeDrops;
    return result;
}

std::optional<std::chrono::steady_clock::time_point> DataLogger::Impl::writeTurn() {
    {
        std::lock_guard<std::mutex> guard(queueLock);
        batch.clear();
        size_t bytes = 0;
        while (!queue.empty() && bytes < kBatchBytes) {
            // One batch holds frames of one size, so the file sees whole packets.
            if (!batch.empty() && queue.front().frame->size() != batch.front().frame->size()) {
                break;
            }
            bytes += queue.front().frame->size();
            batch.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        queuedBytes -= bytes;
        if (batch.empty()) {
            scheduled = false;
            drained.notify_all();
            return std::nullopt;
        }
    }
    queueRoom.notify_all();
    writeBatch(batch);
    std::lock_guard<std::mutex> guard(queueLock);
    // The frames go back to the engine's packets now, not at the next turn, and under the
    // lock, so that the producer can reuse their buffers (syncWithWriter).
    batch.clear();
    const auto now = std::chrono::steady_clock::now();
    if (!queue.empty()) {
        // A full batch or an ending goes at once; what is left waits its time anew.
        if (ending || queuedBytes >= kBatchBytes) return now;
        hurried = false;
        return now + kMaxWriteDelay;
    }
    // Once cleared, an ending logger may go at once: nothing of it is touched after this.
    scheduled = false;
    drained.notify_all();
    return std::nullopt;
}

void DataLogger::Impl::writeBatch(const std::vector<emulator::QueuedFrame>& batch) {
    const size_t frameSize = batch.front().frame->size();
    uint64_t lostByWrites = 0;
    {
        std::lock_guard<std::mutex> guard(queueLock);
        lostByWrites = writeDrops;
    }
    // A packet is shared by every logger it goes to, and each logger writes its own count of
    // lost frames into it: each frame goes out as its own copy of the head, then the rest of
    // the shared packet, gathered into one write, with the packets that stand around it.
    const size_t headSize = std::min(frameSize, kFrameHeadBytes);
    constexpr size_t kParts = emulator::RecordingOutput::kPartsPerFrame;
    frameHeads.resize(headSize * batch.size());
    frameParts.resize(kParts * batch.size());
    recordSizes.resize(batch.size());
    auto whole = [](const FramePacket& p) {
        return p == nullptr ? iovec{nullptr, 0}
                            : iovec{const_cast<uint8_t*>(p->data()), p->size()};
    };
    for (size_t i = 0; i < batch.size(); ++i) {
        uint8_t* head = frameHeads.data() + i * headSize;
        const uint8_t* packet = batch[i].frame->data();
        memcpy(head, packet, headSize);
        const uint64_t dropped = batch[i].dropsBefore + lostByWrites;
        recordingformat::putFrameDroppedBefore(
                head, static_cast<uint32_t>(std::min<uint64_t>(dropped, UINT32_MAX)));
        iovec* parts = &frameParts[kParts * i];
        // The state goes in only where it is needed; an output adds it where a file starts.
        parts[0] = whole(batch[i].state);
        if (!batch[i].stateNeeded) parts[0].iov_len = 0;
        parts[1] = whole(batch[i].before);
        parts[2] = iovec{head, headSize};
        parts[3] = iovec{const_cast<uint8_t*>(packet) + headSize, frameSize - headSize};
        parts[4] = whole(batch[i].after);
        recordSizes[i] = parts[0].iov_len + parts[1].iov_len + frameSize + parts[4].iov_len;
    }

    size_t written = 0;
    int result = 0;
    if (file != nullptr) {
        result = file->writeFrames(frameParts.data(), recordSizes.data(), batch.size(), &written);
        // A failed write leaves none of its frames: those that still fit go one at a time,
        // so a full disk costs the frames past its end only, as single writes would.
        const bool retry = result != 0 && batch.size() > 1;
        for (size_t i = written; retry && i < batch.size() && written == i; ++i) {
            size_t one = 0;
            if (file->writeFrames(&frameParts[kParts * i], &recordSizes[i], 1, &one) != 0) break;
            written += one;
        }
    }

    std::lock_guard<std::mutex> guard(queueLock);
    counts.framesWritten += written;
    if (result == 0) return;
    ++counts.writeErrors;
    writeDrops += batch.size() - written;
    // The file lost frames the pipeline saw: the next frame queued carries its state again.
    stateOwed = true;
    if (!warnedWrite) {
        warnedWrite = true;
        printTLog(4, kTag, kModule, __LINE__, "fail to write frames to %s: %s", file->currentName(),
                  strerror(-result));
    }
}

}  // namespace glintPad
