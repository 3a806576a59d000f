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
#include <string>

namespace glintPad {
namespace emulator {

// The longest text a line carries; longer texts are cut.
constexpr size_t kMaxLogTextBytes = 1023;

// Where a line is made: room for the header of any tag and module in use, the text and the
// newline; a longer header goes to the string.
struct LogLineBuffer {
    static constexpr size_t kHeaderRoom = 512;
    char bytes[kHeaderRoom + kMaxLogTextBytes + 2];
    std::string longHeader;
};

struct LogLine {
    const char* data = nullptr;  // the whole line, newline included, inside its buffer
    size_t size = 0;
    int textLength = -1;  // as vsnprintf answers: beyond the cut when cut, negative on error
};

// Formats a line stamped with the calling thread and the time into buffer. On a format error
// the line is empty.
LogLine formatLogLine(LogLineBuffer* buffer, int level, const char* tag, const char* module,
                      int line, const char* format, va_list args);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_LOG_LOGLINE_H
