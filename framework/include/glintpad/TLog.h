/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The touch framework's log function. Levels: 0 verbose, 1 information, 2 debug, 3 warning,
 * 4 error.
 */

#ifndef GLINTPAD_FRAMEWORK_TLOG_H
#define GLINTPAD_FRAMEWORK_TLOG_H

namespace glintPad {

// Writes one log line, printf-style. Answers the number of characters of the text, or a
// negative value when nothing was written.
int printTLog(int level, const char* tag, const char* module, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

}  // namespace glintPad

#endif  // GLINTPAD_FRAMEWORK_TLOG_H
