/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The captured log: every line is kept for the test to assert on.
 */

#include <glintpad/TLog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "tests/fake/FakeFramework.h"

namespace glintPad {

// Formats a log line as printf would and stores it in FakeFramework, answering the text's length,
// or the negative result when formatting fails, in which case nothing is stored.
int printTLog(int level, const char* tag, const char* module, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so the second pass needs its own.
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // Makes room for the terminating zero: "hello" needs 6 bytes, then is cut back to 5.
        text.resize(static_cast<size_t>(length) + 1);
        vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    if (length < 0) return length;

    if (getenv("PANELSQUIRE_FAKE_LOG_ECHO") != nullptr) {
        fprintf(stderr, "%d %s [%s:%d] %s\n", level, tag, module, line, text.c_str());
    }
    fake::FakeFramework& f = fake::FakeFramework::get();
    std::lock_guard<std::mutex> guard(f.lock());
    f.logLocked(fake::LogLine{level, tag, module, line, std::move(text)});
    return length;
}

}  // namespace glintPad
