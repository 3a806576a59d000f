/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated framework's DataLogger state, shared by the logger and the frame engine.
 *
 * Threads: the service calls the logger's methods (under its own lock, which nothing here
 * takes); the frame engine offers frames from its producer thread, which copies each into the
 * shared ring there and then; the process's writer pool moves each recording logger's queued
 * frames to its file, one thread at a time per logger, a turn when a batch has gathered or
 * the oldest frame has waited long enough. A full queue drops the frame and counts it, so a
 * slow disk stalls neither the producer nor the other loggers. Lock order: engine, then lock,
 * then ringLock, then queueLock, then the pool's.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_DATALOGGERIMPL_H
#define GLINTPAD_EMULATOR_RECORDING_DATALOGGERIMPL_H

#include <glintpad/DataLogger.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/SharedRing.h>
#include <sys/uio.h>
#include "emulator/recording/RecordingOutput.h"

namespace glintPad {

namespace emulator {
// One encoded frame packet, shared by every logger it goes to.
using FramePacket = std::shared_ptr<const std::vector<uint8_t>>;

// A frame as a file takes it: the pipeline state it starts from (written where a file starts
// and where the writer needs it), the packets before it (markers), the frame, the packets after
// it (truth). Only the frame goes to the shared ring.
struct QueuedFrame {
    FramePacket frame;
    FramePacket before;
    FramePacket after;
    uint64_t dropsBefore = 0;  // frames this logger lost before this one
    FramePacket state;
    bool stateNeeded = false;  // frames before it are lost, or the pipeline changed course
};
}  // namespace emulator

struct DataLogger::Impl {
    // The writer moves up to this many bytes of frames (at least one) with one write.
    static constexpr size_t kBatchBytes = 512 << 10;

    // For the frame engine (which holds its own lock around begin and offer).
    // Starts recording; -EINVAL unless prepared (a file output with its head written),
    // -ESTALE if frameSize is not the packet size the logger was prepared with.
    int beginRecording(size_t frameSize);
    // Queues a frame without waiting; a full queue drops and counts it. waitForRoom is for
    // replaying tools and benchmarks, which would rather wait than drop. before and after
    // (either may be null) are whole packets a file gets around the frame; what comes before
    // a dropped frame goes before the next one kept, so no marker is lost with a frame.
    // state is the pipeline-state packet the frame starts from; stateNeeded says the file
    // must have it in front of this frame (the pipeline was reconfigured or calibrated).
    void offerFrame(const emulator::FramePacket& frame, bool waitForRoom,
                    const emulator::FramePacket& before = nullptr,
                    const emulator::FramePacket& after = nullptr,
                    const emulator::FramePacket& state = nullptr, bool stateNeeded = false);
    // True when the next frame offered should come with its pipeline state: a file's first
    // frame, the first after frames were dropped, and every frame of a rolling log (any one
    // may start a segment).
    bool wantsPipelineState();
    // Returns once every packet the writer let go of is seen let go of by the caller: the
    // writer drops its packets under the queue lock, and this takes it. The producer calls it
    // before it writes into a packet buffer it takes back (PacketPool.h).
    void syncWithWriter();
    // Waits until what is queued is written. After it returns the logger writes no further
    // frame, and the writer pool holds nothing of it.
    void endRecording();

    // True when prepared for a file (a dump file or a rolling log), not live only.
    bool writesFile();
    // Frames kept and lost since the last prepare.
    emulator::RecordingTally tally();
    // The file the current recording goes to (a rolling log: its newest segment), or "".
    // Not while a rolling log records: its writer moves on to new segments.
    std::string currentFile();

    int prepareLocked();
    // Ends the file output: with its end packet once its head is written, else discarded.
    void closeOutputLocked();
    // Removes the file output, back to unprepared.
    void discardOutputLocked();
    // Copies a frame into the shared ring, if one is attached, with this logger's count of
    // lost frames; on the producer's thread.
    void publishToRing(const std::vector<uint8_t>& frame);
    // One turn on the writer pool: a batch from the queue to the file. When the next turn is
    // due, or nothing when the queue is empty.
    std::optional<std::chrono::steady_clock::time_point> writeTurn();
    void writeBatch(const std::vector<emulator::QueuedFrame>& batch);

    std::mutex lock;  // the settings, the state and the file output
    int state = STATE_IDLE;
    int output = -1;
    unsigned long rollingLogSize = 0;
    std::string dumpName;  // validated; empty: a default name at each prepare
    unsigned long packetSize = 0;
    std::unique_ptr<emulator::RecordingOutput> file;
    bool headWritten = false;

    std::mutex ringLock;  // the shared ring: setBuffer waits for a copy in progress
    recordingformat::SharedRingWriter ring;
    std::vector<uint8_t> ringHead;  // a frame's head with this logger's count
    bool warnedRing = false;

    std::mutex queueLock;  // everything below
    std::condition_variable drained;  // scheduled went false
    std::condition_variable queueRoom;
    std::deque<emulator::QueuedFrame> queue;
    size_t queuedBytes = 0;  // of the frames in the queue
    bool toFile = false;     // this recording has a file: frames are queued for it
    std::vector<uint8_t> carried;  // packets that stood before dropped frames
    size_t queueCapacity = 0;
    bool recording = false;
    bool ending = false;
    bool rollingFile = false;  // this recording's file output is a rolling log
    bool stateOwed = false;    // the next frame queued must carry its pipeline state
    bool warnedDrop = false;
    bool warnedWrite = false;
    uint64_t queueDrops = 0;
    uint64_t writeDrops = 0;
    emulator::RecordingTally counts;
    // Frames are queued and a turn is on the writer pool, or running. Set by the offer that
    // queues to an empty queue, cleared by the turn that leaves it empty.
    bool scheduled = false;
    bool hurried = false;  // the waiting turn was made due now
    // The writing turn's own: the batch, each frame's head with this logger's count, and the
    // pieces of a write.
    static constexpr size_t kFrameHeadBytes = recordingformat::kFrameNodesOffset;
    std::vector<emulator::QueuedFrame> batch;
    std::vector<uint8_t> frameHeads;
    std::vector<iovec> frameParts;
    std::vector<size_t> recordSizes;
};

}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_DATALOGGERIMPL_H
