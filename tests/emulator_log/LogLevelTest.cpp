/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The log backend's level letters and minimum level.
 */

#include <glintpad/TLog.h>
#include <gtest/gtest.h>

#include <string>

#include "emulator/log/LogLevel.h"
#include "emulator/log/LogQueue.h"

namespace glintPad {
namespace emulator {
namespace {

TEST(LogLevelTest, LettersOfTheLevels) {
    EXPECT_EQ('V', logLevelLetter(0));
    EXPECT_EQ('I', logLevelLetter(1));
    EXPECT_EQ('D', logLevelLetter(2));
    EXPECT_EQ('W', logLevelLetter(3));
    EXPECT_EQ('E', logLevelLetter(4));
    // Levels beyond either end take the nearest letter: 9 reads as 4, and -1 as 0.
    EXPECT_EQ('E', logLevelLetter(9));
    EXPECT_EQ('V', logLevelLetter(-1));
}

// The second argument is the fallback. The good inputs use one that differs from the expected
// level, so a rejected text cannot pass for a parsed one.
TEST(LogLevelTest, LevelsAsTheEnvironmentGivesThem) {
    EXPECT_EQ(3, parseLogLevel("3", 0));
    EXPECT_EQ(3, parseLogLevel("W", 0));
    EXPECT_EQ(4, parseLogLevel("E", 0));
    EXPECT_EQ(0, parseLogLevel("V", 2));
    // One past the top level, an unknown letter, a valid digit repeated, a lower-case letter and a
    // leading space all give the fallback: the whole text must match.
    for (const char* bad : {"", "5", "x", "33", "w", " 3"}) {
        EXPECT_EQ(2, parseLogLevel(bad, 2)) << bad;
    }
    // getenv gives null for a variable that is not set.
    EXPECT_EQ(2, parseLogLevel(nullptr, 2));
}

TEST(LogLevelTest, LinesBelowTheMinimumAreDropped) {
    // The minimum is shared by the whole process, so it is put back for the tests that follow.
    const int saved = minimumLogLevel();
    setMinimumLogLevel(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, printTLog(1, "glintPad", "LogLevelTest", __LINE__, "dropped %d", 1));
    // A kept line returns the length of its text, 4 for "kept"; a dropped one returns 0.
    EXPECT_EQ(4, printTLog(3, "glintPad", "LogLevelTest", __LINE__, "kept"));
    // Lines pass through a queue, so they must be flushed before the capture ends.
    flushLog();
    const std::string written = testing::internal::GetCapturedStderr();
    setMinimumLogLevel(saved);

    EXPECT_EQ(std::string::npos, written.find("dropped"));
    EXPECT_NE(std::string::npos, written.find(" W glintPad: [LogLevelTest:"));
    EXPECT_NE(std::string::npos, written.find("] kept\n"));
}

TEST(LogLevelTest, ALongTextIsCutAndItsLineStillEnds) {
    const std::string longText(2000, 'x');
    testing::internal::CaptureStderr();
    // The return value is the full formatted length, as with snprintf, although only 1023
    // characters are written.
    EXPECT_EQ(2000, printTLog(4, "glintPad", "LogLevelTest", 7, "%s", longText.c_str()));
    flushLog();
    const std::string written = testing::internal::GetCapturedStderr();

    const std::string head = " E glintPad: [LogLevelTest:7] ";
    const size_t at = written.find(head);
    ASSERT_NE(std::string::npos, at) << written;
    EXPECT_EQ(std::string(1023, 'x') + "\n", written.substr(at + head.size()));
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
