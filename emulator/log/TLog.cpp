/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log backend: one logcat-style line per call on stderr.
 */

#include <glintpad/TLog.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace glintPad {

namespace {

char levelLetter(int level) {
    switch (level) {
        case 0:
            return 'V';
        case 1:
            return 'I';
        case 2:
            return 'D';
        case 3:
            return 'W';
        default:
            return 'E';
    }
}

int minimumLevel() {
    static const int level = [] {
        const char* text = getenv("PANELSQUIRE_LOG_LEVEL");
        return text ? atoi(text) : 0;
    }();
    return level;
}

}  // namespace

int printTLog(int level, const char* tag, const char* module, int line, const char* format, ...) {
    if (level < minimumLevel()) return 0;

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
    fprintf(stderr, "%s.%03ld %5d %5ld %c %s: [%s:%d] %s\n", stamp, now.tv_nsec / 1000000,
            getpid(), static_cast<long>(syscall(SYS_gettid)), levelLetter(level), tag, module,
            line, text);
    return length;
}

}  // namespace glintPad
