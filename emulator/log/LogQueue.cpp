/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/log/LogQueue.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "emulator/log/LogLine.h"

namespace glintPad {
namespace emulator {

namespace {

constexpr int kDropCountLevel = 3;
constexpr const char* kTag = "glintPad";
constexpr const char* kModule = "TLog";

// Into a buffer of its own: the caller's line may still be in its thread's buffer.
LogLine formatBackendLine(LogLineBuffer* buffer, int sourceLine, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

LogLine formatBackendLine(LogLineBuffer* buffer, int sourceLine, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const LogLine line =
            formatLogLine(buffer, kDropCountLevel, kTag, kModule, sourceLine, format, args);
    va_end(args);
    return line;
}

}  // namespace

LogQueue::LogQueue(int fd, size_t capacity, Mode mode) : mFd(fd), mCapacity(capacity), mMode(mode) {
    mPending.reserve(capacity);
}

LogQueue::~LogQueue() {
    flush();
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStopping = true;
    }
    mWork.notify_one();
    if (mWriter.joinable()) mWriter.join();
}

bool LogQueue::push(const char* line, size_t length) {
    std::unique_lock<std::mutex> lock(mLock);
    if (mMode == Mode::kDirect) {
        waitUntilWrittenLocked(lock);
        if (mStalled) {
            ++mDropped;
            ++mDroppedTotal;
            return false;
        }
        writeAll(line, length);
        mQueuedBytes += length;
        mWrittenBytes += length;
        return true;
    }
    // Once a line is dropped, every later one is too until the count is queued, so that the
    // count stands where the lines went missing.
    if (mDropped > 0 || mPending.size() + length > mCapacity) {
        ++mDropped;
        ++mDroppedTotal;
        return false;
    }
    const bool halfFull =
            mPending.size() < mCapacity / 2 && mPending.size() + length >= mCapacity / 2;
    mPending.append(line, length);
    mQueuedBytes += length;
    if (!mWriterStarted.load(std::memory_order_relaxed)) {
        startWriterLocked();
        if (mMode == Mode::kDirect) {
            waitUntilWrittenLocked(lock);
            return true;
        }
    }
    // Waking the writer costs a call far more than queueing its line: a writer that has been
    // busy lately looks for lines by itself; one that has gone idle is woken, as it is to make
    // room before the queue fills.
    const bool wake = mWriterIdle || halfFull;
    lock.unlock();
    if (wake) mWork.notify_one();
    return true;
}

void LogQueue::flush() {
    std::unique_lock<std::mutex> lock(mLock);
    waitUntilWrittenLocked(lock);
}

void LogQueue::switchToDirect() {
    std::unique_lock<std::mutex> lock(mLock);
    mMode = Mode::kDirect;
    waitUntilWrittenLocked(lock);
}

uint64_t LogQueue::droppedTotal() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mDroppedTotal;
}

void LogQueue::waitUntilWrittenLocked(std::unique_lock<std::mutex>& lock) {
    // The count of lines dropped so far belongs to what is to be written; it may go a line
    // beyond the capacity.
    if (mDropped > 0) appendDropCountLocked();
    if (!mWriterStarted.load(std::memory_order_relaxed)) {
        writeAll(mPending.data(), mPending.size());
        mWrittenBytes += mPending.size();
        mPending.clear();
        return;
    }
    const uint64_t target = mQueuedBytes;
    if (mWriterIdle && !mPending.empty()) mWork.notify_one();
    if (mStalled) return;
    uint64_t seen = mWrittenBytes;
    auto lastProgress = std::chrono::steady_clock::now();
    while (mWrittenBytes < target) {
        mWritten.wait_for(lock, std::chrono::milliseconds(100));
        if (mWrittenBytes != seen) {
            seen = mWrittenBytes;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > kStallLimit) {
            mStalled = true;
            return;
        }
    }
}

void LogQueue::startWriterLocked() {
    try {
        mWriter = std::thread([this] { runWriter(); });
    } catch (const std::system_error&) {
        // No thread to be had: each caller writes its own line, as before there was a queue.
        mMode = Mode::kDirect;
        return;
    }
    mWriterStarted.store(true, std::memory_order_release);
}

void LogQueue::appendDropCountLocked() {
    LogLineBuffer buffer;
    const LogLine line = formatBackendLine(&buffer, __LINE__,
                                           "log queue full: %" PRIu64 " lines dropped", mDropped);
    mPending.append(line.data, line.size);
    mQueuedBytes += line.size;
    mDropped = 0;
}

void LogQueue::runWriter() {
    // Signals go to the host's own threads; a broken pipe shows as EPIPE here.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    std::string batch;
    batch.reserve(mCapacity);
    std::unique_lock<std::mutex> lock(mLock);
    int quietLooks = 0;
    for (;;) {
        if (mPending.empty() && !mStopping) {
            if (quietLooks < kBusyLooks) {
                ++quietLooks;
                mWork.wait_for(lock, kBusyLookInterval);
            } else {
                mWriterIdle = true;
                mWork.wait(lock);
                mWriterIdle = false;
            }
            continue;
        }
        if (mPending.empty()) return;
        quietLooks = 0;
        batch.swap(mPending);
        if (mDropped > 0) appendDropCountLocked();
        mWriterBusy.store(true, std::memory_order_release);
        lock.unlock();

        writeAll(batch.data(), batch.size());
        // Before the lock: the abort path holds it while it waits for this.
        mWriterBusy.store(false, std::memory_order_release);

        lock.lock();
        mWrittenBytes += batch.size();
        mStalled = false;
        batch.clear();
        mWritten.notify_all();
    }
}

bool LogQueue::writeAll(const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(mFd, text, length);
        if (written > 0) {
            text += written;
            length -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{mFd, POLLOUT, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return false;
    }
    return true;
}

void LogQueue::writeWhatIsQueuedNow() {
    // Bounded: a blocked destination or a lock held by a stopped thread must not keep the
    // process from dying.
    const timespec pause{0, 2 * 1000 * 1000};
    bool locked = false;
    for (int attempt = 0; attempt < 50 && !(locked = mLock.try_lock()); ++attempt) {
        nanosleep(&pause, nullptr);
    }
    if (!locked) return;
    for (int attempt = 0; attempt < 250 && mWriterBusy.load(std::memory_order_acquire); ++attempt) {
        nanosleep(&pause, nullptr);
    }
    // No drop count here: formatting it is not safe in a signal handler.
    if (!mWriterBusy.load(std::memory_order_acquire)) {
        const size_t length = mPending.size();
        // Plain writes: the poll of writeAll would wait without bound.
        const char* text = mPending.data();
        size_t left = length;
        while (left > 0) {
            ssize_t written = ::write(mFd, text, left);
            if (written <= 0) break;
            text += written;
            left -= static_cast<size_t>(written);
        }
        mPending.clear();
        mWrittenBytes += length;
    }
    mLock.unlock();
}

// The process's queue to stderr --------------------------------------------------------------

namespace {

std::atomic<LogQueue*> gStderrQueue{nullptr};
// A forked child's copy of its parent's queue, kept reachable: it is not a leak.
LogQueue* gAbandonedQueue = nullptr;

void drainAtExit() {
    LogQueue* queue = gStderrQueue.load(std::memory_order_acquire);
    // Direct from here on: lines of static destructors that run after this one still go out.
    if (queue != nullptr) queue->switchToDirect();
}

void onAbort(int signal) {
    LogQueue* queue = gStderrQueue.load(std::memory_order_acquire);
    if (queue != nullptr) queue->writeWhatIsQueuedNow();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void inForkedChild() {
    LogQueue* parent = gStderrQueue.load(std::memory_order_relaxed);
    if (parent == nullptr) return;
    // The parent's queue stays as it was copied (its writer is not here, its lock may be held
    // for good) and is never touched again; its lines are the parent's to write. A child that
    // would start a thread of its own after a fork of a threaded process writes directly.
    const bool threaded = parent->writerStarted();
    gAbandonedQueue = parent;
    gStderrQueue.store(new LogQueue(STDERR_FILENO, LogQueue::kDefaultCapacity,
                                    threaded ? LogQueue::Mode::kDirect : LogQueue::Mode::kQueued),
                       std::memory_order_release);
}

// Leaves an abort's own handler alone; only the default action gets the flush first.
void catchAbort() {
    struct sigaction current;
    if (sigaction(SIGABRT, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = onAbort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, nullptr);
}

}  // namespace

LogQueue& stderrLogQueue() {
    LogQueue* queue = gStderrQueue.load(std::memory_order_acquire);
    if (queue != nullptr) return *queue;
    // Never deleted: threads may still log while the process exits.
    LogQueue* created = new LogQueue(STDERR_FILENO, LogQueue::kDefaultCapacity);
    if (!gStderrQueue.compare_exchange_strong(queue, created, std::memory_order_acq_rel)) {
        delete created;
        return *queue;
    }
    atexit(drainAtExit);
    pthread_atfork(nullptr, nullptr, inForkedChild);
    catchAbort();
    return *created;
}

void flushLog() {
    LogQueue* queue = gStderrQueue.load(std::memory_order_acquire);
    if (queue != nullptr) queue->flush();
}

}  // namespace emulator
}  // namespace glintPad
