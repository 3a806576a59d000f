/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/log/LogLine.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>

#include "emulator/log/LogLevel.h"

namespace glintPad {
namespace emulator {

namespace {

// "MM-DD HH:MM:SS" of the current second, formatted once per second and thread: the local
// time conversion costs more than the rest of a line.
const char* secondStamp(time_t seconds) {
    thread_local time_t stampedSecond = -1;
    thread_local char stamp[32];
    if (seconds != stampedSecond) {
        tm local{};
        localtime_r(&seconds, &local);
        strftime(stamp, sizeof(stamp), "%m-%d %H:%M:%S", &local);
        stampedSecond = seconds;
    }
    return stamp;
}

// The process and thread ids, each a system call (costly next to the rest of a line), asked
// once and asked again after a fork.
std::atomic<unsigned> gForks{0};
std::atomic<int> gPid{0};

void afterFork() {
    gPid.store(0, std::memory_order_relaxed);
    gForks.fetch_add(1, std::memory_order_relaxed);
}

int processId() {
    static const bool registered = pthread_atfork(nullptr, nullptr, afterFork) == 0;
    (void)registered;
    int pid = gPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = getpid();
        gPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

long threadId() {
    thread_local unsigned askedAfterForks = ~0u;
    thread_local long id = 0;
    const unsigned forks = gForks.load(std::memory_order_relaxed);
    if (askedAfterForks != forks) {
        id = static_cast<long>(syscall(SYS_gettid));
        askedAfterForks = forks;
    }
    return id;
}

}  // namespace

LogLine formatLogLine(LogLineBuffer* buffer, int level, const char* tag, const char* module,
                      int line, const char* format, va_list args) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    constexpr const char* kHeaderFormat = "%s.%03ld %5d %5ld %c %s: [%s:%d] ";
    const char* stamp = secondStamp(now.tv_sec);
    const long millis = now.tv_nsec / 1000000;
    const int pid = processId();
    const long tid = threadId();
    const char letter = logLevelLetter(level);
    tag = tag ? tag : "";
    module = module ? module : "";

    LogLine result;
    constexpr size_t kHeaderRoom = LogLineBuffer::kHeaderRoom;
    int header = snprintf(buffer->bytes, kHeaderRoom, kHeaderFormat, stamp, millis, pid, tid,
                          letter, tag, module, line);
    if (header < 0) return result;
    char* text = buffer->bytes + header;
    if (static_cast<size_t>(header) >= kHeaderRoom) {
        // A tag or module of hundreds of bytes: slower, and still whole.
        buffer->longHeader.resize(static_cast<size_t>(header) + kMaxLogTextBytes + 2);
        snprintf(buffer->longHeader.data(), buffer->longHeader.size(), kHeaderFormat, stamp, millis,
                 pid, tid, letter, tag, module, line);
        text = buffer->longHeader.data() + header;
    }
    result.textLength = vsnprintf(text, kMaxLogTextBytes + 1, format, args);
    if (result.textLength < 0) return result;
    const size_t textBytes = std::min(static_cast<size_t>(result.textLength), kMaxLogTextBytes);
    text[textBytes] = '\n';
    result.data = text - header;
    result.size = static_cast<size_t>(header) + textBytes + 1;
    return result;
}

}  // namespace emulator
}  // namespace glintPad
