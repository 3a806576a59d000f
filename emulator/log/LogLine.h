/*
 * Copyright 2026 The PanelSquire Authors
 *
 * One line of the log as the backend writes it (see LogLevel.h for the layout), stamped with
 * the calling thread and the time of the call.
 */

#ifndef GLINTPAD_EMULATOR_LOG_LOGLINE_H
#define GLINTPAD_EMULATOR_LOG_LOGLINE_H

#include <cstdarg>
#include <cstddef>

namespace glintPad {
namespace emulator {

// The longest text a line carries; longer texts are cut.
constexpr size_t kMaxLogTextBytes = 1023;

struct LogLine {
    const char* data = nullptr;  // the whole line, newline included
    size_t size = 0;
    int textLength = -1;  // as vsnprintf answers: beyond the cut when cut, negative on error
};

// Formats the line of a call into the calling thread's buffer; valid until the thread's next
// line. On a format error the line is empty.
LogLine formatLogLine(int level, const char* tag, const char* module, int line, const char* format,
                      va_list args);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_LOG_LOGLINE_H
