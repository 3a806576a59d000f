/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log backend's queue: a caller hands over a whole formatted line and returns at once; one
 * writer thread drains the queue to a descriptor, so a slow or blocked destination never holds
 * up a caller. The queue is bounded: a line that does not fit is dropped and counted, and once
 * there is room again the count goes out as a line of its own, in its place among the others.
 * Lines leave in the order they were queued, so each thread's lines keep their order.
 *
 * The process's queue to stderr is drained at exit and, as far as it can be, when the process
 * aborts. A child forked after the writer started has no writer: it writes its lines itself.
 */

#ifndef GLINTPAD_EMULATOR_LOG_LOGQUEUE_H
#define GLINTPAD_EMULATOR_LOG_LOGQUEUE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace glintPad {
namespace emulator {

class LogQueue {
  public:
    // Bytes of lines waiting to be written, beyond the batch the writer is writing.
    static constexpr size_t kDefaultCapacity = 256 * 1024;
    // A writer that has written lately looks for new lines this often, this many times, before
    // it sleeps until a caller wakes it: lines that come steadily cost no wake-up each, and a
    // line waits at most this long.
    static constexpr std::chrono::microseconds kBusyLookInterval{50};
    static constexpr int kBusyLooks = 200;
    // A flush gives up when the destination has taken nothing for this long. Once one has,
    // the destination counts as stalled until it takes something again: later flushes do not
    // wait, and a caller that writes its own line drops it (counted) rather than block, so a
    // process that exits with a stderr nobody reads waits for it once, not again and again.
    static constexpr std::chrono::milliseconds kStallLimit{5000};

    enum class Mode {
        kQueued,  // the writer thread writes
        kDirect,  // each caller writes its own line, after what was queued before
    };

    // Writes to fd, which stays the caller's. The writer thread starts with the first line.
    LogQueue(int fd, size_t capacity, Mode mode = Mode::kQueued);
    // Drains what is queued (see flush) and stops the writer.
    ~LogQueue();

    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    // Queues one line, which ends in a newline. Never waits for the destination in kQueued
    // mode. Answers false when the line was dropped because the queue was full.
    bool push(const char* line, size_t length);

    // Waits until every line queued before the call is written, or the destination has taken
    // nothing for kStallLimit.
    void flush();

    // From now on each caller writes its own line (at exit, when no writer can be relied on).
    void switchToDirect();

    // Writes what is queued without taking any lock that may be held for long; for a signal
    // handler on the abort path. Gives up rather than block.
    void writeWhatIsQueuedNow();

    bool writerStarted() const { return mWriterStarted.load(std::memory_order_acquire); }
    uint64_t droppedTotal() const;

  private:
    void startWriterLocked();
    void runWriter();
    void appendDropCountLocked();
    // Writes all of text, retrying on EINTR and waiting while the descriptor is non-blocking
    // and full; answers false on any other failure, after which the rest is given up.
    bool writeAll(const char* text, size_t length);
    // Writes what is queued, through the writer when there is one, waiting at most until the
    // destination has stalled for kStallLimit.
    void waitUntilWrittenLocked(std::unique_lock<std::mutex>& lock);

    const int mFd;
    const size_t mCapacity;

    mutable std::mutex mLock;
    std::condition_variable mWork;     // lines to write, or stop
    std::condition_variable mWritten;  // mWrittenBytes moved on
    std::string mPending;              // guarded by mLock
    Mode mMode;                        // guarded by mLock
    bool mWriterIdle = false;          // guarded by mLock: waiting on mWork until woken
    bool mStopping = false;            // guarded by mLock
    bool mStalled = false;             // guarded by mLock: a flush gave up, nothing taken since
    uint64_t mDropped = 0;             // guarded by mLock: not yet reported
    uint64_t mDroppedTotal = 0;        // guarded by mLock
    uint64_t mQueuedBytes = 0;         // guarded by mLock: ever queued
    uint64_t mWrittenBytes = 0;        // guarded by mLock: ever written or given up
    std::atomic<bool> mWriterStarted{false};
    std::atomic<bool> mWriterBusy{false};  // writing a batch without the lock
    std::thread mWriter;
};

// The process's queue to stderr.
LogQueue& stderrLogQueue();

// Waits until every line logged before is on stderr (see LogQueue::flush). For a host that
// writes lines of its own on stderr and wants them after the framework's.
void flushLog();

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_LOG_LOGQUEUE_H
