/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/log/LogLine.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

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

// Not cached: a forked child's thread has an id of its own.
long threadId() {
    return static_cast<long>(syscall(SYS_gettid));
}

}  // namespace

void formatLogLine(std::string* out, int level, const char* tag, const char* module, int line,
                   const char* text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const char* stamp = secondStamp(now.tv_sec);
    constexpr const char* kFormat = "%s.%03ld %5d %5ld %c %s: [%s:%d] %s\n";
    const long millis = now.tv_nsec / 1000000;
    const int pid = getpid();
    const char letter = logLevelLetter(level);
    tag = tag ? tag : "";
    module = module ? module : "";

    if (out->capacity() < 256 + kMaxLogTextBytes) out->reserve(256 + kMaxLogTextBytes);
    out->resize(out->capacity());
    const long tid = threadId();
    int length = snprintf(out->data(), out->size() + 1, kFormat, stamp, millis, pid, tid, letter,
                          tag, module, line, text);
    if (length < 0) {
        out->clear();
        return;
    }
    if (static_cast<size_t>(length) > out->size()) {
        // Only a very long tag or module gets here.
        out->resize(static_cast<size_t>(length));
        snprintf(out->data(), out->size() + 1, kFormat, stamp, millis, pid, tid, letter, tag,
                 module, line, text);
    }
    out->resize(static_cast<size_t>(length));
}

}  // namespace emulator
}  // namespace glintPad
