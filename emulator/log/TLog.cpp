/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log backend: one logcat-style line per call on stderr.
 */

#include <glintpad/TLog.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "emulator/log/LogLevel.h"

namespace glintPad {
namespace emulator {

namespace {

constexpr char kLetters[] = "VIDWE";
constexpr int kHighestLevel = 4;

std::atomic<int>& minimumLevelStore() {
    static std::atomic<int> level(parseLogLevel(getenv("PANELSQUIRE_LOG_LEVEL"), 0));
    return level;
}

}  // namespace

char logLevelLetter(int level) {
    if (level < 0) return kLetters[0];
    if (level > kHighestLevel) return kLetters[kHighestLevel];
    return kLetters[level];
}

int parseLogLevel(const char* text, int fallback) {
    if (text == nullptr || text[0] == '\0' || text[1] != '\0') return fallback;
    if (text[0] >= '0' && text[0] <= '0' + kHighestLevel) return text[0] - '0';
    const char* letter = strchr(kLetters, text[0]);
    return letter != nullptr ? static_cast<int>(letter - kLetters) : fallback;
}

int minimumLogLevel() {
    return minimumLevelStore().load(std::memory_order_relaxed);
}

void setMinimumLogLevel(int level) {
    minimumLevelStore().store(level, std::memory_order_relaxed);
}

}  // namespace emulator

int printTLog(int level, const char* tag, const char* module, int line, const char* format, ...) {
    if (level < emulator::minimumLogLevel()) return 0;

    char text[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (length < 0) return length;

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    strftime(stamp, sizeof(stamp), "%m-%d %H:%M:%S", &local);

    // One fprintf per line, so lines of several threads do not interleave.
    fprintf(stderr, "%s.%03ld %5d %5ld %c %s: [%s:%d] %s\n", stamp, now.tv_nsec / 1000000, getpid(),
            static_cast<long>(syscall(SYS_gettid)), emulator::logLevelLetter(level), tag ? tag : "",
            module ? module : "", line, text);
    return length;
}

}  // namespace glintPad
