/*
 * Copyright 2026 The PanelSquire Authors
 *
 * One line of the log as the backend writes it (see LogLevel.h for the layout), stamped with
 * the calling thread and the time of the call.
 */

#ifndef GLINTPAD_EMULATOR_LOG_LOGLINE_H
#define GLINTPAD_EMULATOR_LOG_LOGLINE_H

#include <cstddef>
#include <string>

namespace glintPad {
namespace emulator {

// The longest text a line carries; longer texts are cut.
constexpr size_t kMaxLogTextBytes = 1023;

// Formats the line, newline included, into out (replacing what it held).
void formatLogLine(std::string* out, int level, const char* tag, const char* module, int line,
                   const char* text);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_LOG_LOGLINE_H
