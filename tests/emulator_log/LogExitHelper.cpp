/*
 * Copyright 2026 The PanelSquire Authors
 *
 * log_exit_helper MODE COUNT: logs COUNT numbered lines through printTLog, then ends.
 *   exit   returns from main; just before the log is drained at exit, writes a byte on
 *          descriptor 3, so the reader of stderr can hold back until then
 *   abort  calls abort()
 */

#include <glintpad/TLog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void openTheGate() {
    const char byte = 1;
    if (write(3, &byte, 1) != 1) _exit(3);
}

void logLine(int number) {
    glintPad::printTLog(1, "glintPad", "LogExitHelper", __LINE__,
                        "line %06d of a text long enough to fill a pipe before long", number);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const bool abortAtEnd = strcmp(argv[1], "abort") == 0;
    const int count = atoi(argv[2]);
    logLine(0);
    // After the first line, whose queue registers the drain, so this runs before the drain.
    if (!abortAtEnd) atexit(openTheGate);
    for (int i = 1; i < count; ++i) logLine(i);
    if (abortAtEnd) abort();
    return 0;
}
