/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log backend: one logcat-style line per call, queued for stderr.
 */

#include <glintpad/TLog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/log/LogLevel.h"
#include "emulator/log/LogLine.h"
#include "emulator/log/LogQueue.h"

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

    // The whole line is made here, with this thread's id and the time of the call; the queue
    // only carries it.
    thread_local emulator::LogLineBuffer buffer;
    va_list args;
    va_start(args, format);
    const emulator::LogLine formatted =
            emulator::formatLogLine(&buffer, level, tag, module, line, format, args);
    va_end(args);
    if (formatted.textLength < 0) return formatted.textLength;
    if (!emulator::stderrLogQueue().push(formatted.data, formatted.size)) return -1;
    return formatted.textLength;
}

}  // namespace glintPad
