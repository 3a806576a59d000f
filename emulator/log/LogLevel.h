/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated framework's log backend writes one line per printTLog call on stderr, through
 * a bounded queue that one thread drains (LogQueue.h), so a call never waits for stderr:
 *
 *   MM-DD HH:MM:SS.mmm  pid   tid L tag: [module:line] text
 *
 * where L is the level's letter: 0 V (verbose), 1 I (information), 2 D (debug), 3 W
 * (warning), 4 and above E (error); a negative level is written as V. Lines below the
 * minimum level are dropped. The host chooses the minimum with PANELSQUIRE_LOG_LEVEL (a
 * number 0 to 4, or one of the letters V I D W E) before the first line, or at any time with
 * setMinimumLogLevel. The default is 0: every line. A text longer than 1023 bytes is cut.
 * When the queue is full, lines are dropped and then counted on a line of their own:
 *
 *   MM-DD HH:MM:SS.mmm  pid   tid W glintPad: [TLog:line] log queue full: N lines dropped
 */

#ifndef GLINTPAD_EMULATOR_LOG_LOGLEVEL_H
#define GLINTPAD_EMULATOR_LOG_LOGLEVEL_H

namespace glintPad {
namespace emulator {

// The level letter written for a level.
char logLevelLetter(int level);

// Reads a level as PANELSQUIRE_LOG_LEVEL gives it; answers fallback for anything else.
int parseLogLevel(const char* text, int fallback);

int minimumLogLevel();
void setMinimumLogLevel(int level);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_LOG_LOGLEVEL_H
