/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The live heatmap as a person sees it: watch (and record --watch) run in a tmux terminal of
 * their own, whose screen the test reads and whose keys it types.
 */

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

constexpr int kTouchColumn = 5;
constexpr int kTouchRow = 10;

std::string shellQuoted(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        std::string quoted = "'";
        for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + quoted + "'";
    }
    return line;
}

// A tmux server of the test's own, on a socket in its scratch directory.
class Terminal {
  public:
    explicit Terminal(const std::string& socket) : mSocket(socket) {}
    ~Terminal() { tmux({"kill-server"}); }

    // Runs command in a new terminal of columns x lines; the shell says how it exited and
    // stays.
    bool start(const std::string& command, int lines = 50, int columns = 120) {
        return tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
                     std::to_string(lines), command + "; echo EXITED $?; sleep 600"}) == 0;
    }
    std::string screen(bool escapes = false) {
        std::string out;
        if (escapes) {
            tmux({"capture-pane", "-p", "-e", "-t", "t"}, &out);
        } else {
            tmux({"capture-pane", "-p", "-t", "t"}, &out);
        }
        return out;
    }
    void keys(const std::string& keys) { tmux({"send-keys", "-t", "t", keys}); }

    // Polls the screen until shows says it shows what is awaited, for up to twenty seconds.
    bool waitFor(const std::function<bool(const std::string&)>& shows) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            mLast = screen();
            if (shows(mLast)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool waitForText(const std::string& text) {
        return waitFor(
                [&](const std::string& screen) { return screen.find(text) != std::string::npos; });
    }
    const std::string& last() const { return mLast; }

  private:
    int tmux(std::vector<std::string> args, std::string* out = nullptr) {
        // -u: UTF-8 whatever the locale, for the half blocks.
        args.insert(args.begin(), {TMUX_PATH, "-u", "-S", mSocket});
        ChildProcess child;
        if (!child.start(args)) return -1;
        std::string text = child.readAll();
        if (out != nullptr) *out = text;
        return child.waitForExit();
    }

    std::string mSocket;
    std::string mLast;
};

// The line "frame N  KIND  SHAPE  min A  max B  mean C": N and B.
bool frameLine(const std::string& screen, const std::string& kindAndShape, long* number,
               long* max) {
    const size_t at = screen.find("frame ");
    if (at == std::string::npos) return false;
    char* end = nullptr;
    *number = strtol(screen.c_str() + at + 6, &end, 10);
    const std::string rest = end;
    if (rest.compare(0, kindAndShape.size() + 2, "  " + kindAndShape) != 0) return false;
    const size_t maxAt = rest.find("  max ");
    if (maxAt == std::string::npos) return false;
    *max = strtol(rest.c_str() + maxAt + 6, nullptr, 10);
    return true;
}

std::vector<std::string> screenLines(const std::string& screen) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= screen.size()) {
        const size_t end = screen.find('\n', start);
        lines.push_back(screen.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class WatchEndToEndTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        CliRun injected = run({"event", "4", std::to_string((kTouchColumn << 16) | kTouchRow)});
        ASSERT_EQ(0, injected.exitStatus) << injected.output;
    }

    Terminal mTerminal{mScratch.file("tmux.sock")};
};

TEST_F(WatchEndToEndTest, DrawsLiveFramesWithTheTouchAndStopsOnCtrlC) {
    ASSERT_TRUE(mTerminal.start(shellQuoted(mService.cli({"watch", "--data", "delta"}))));
    long firstFrame = 0;
    long max = 0;
    ASSERT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        return frameLine(screen, "delta  32x18", &firstFrame, &max);
    })) << mTerminal.last()
        << mService.log();
    EXPECT_GT(max, 500) << "the touch is a strong positive delta";

    // The screen follows the panel: a later frame comes.
    long latest = firstFrame;
    EXPECT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        return frameLine(screen, "delta  32x18", &latest, &max) && latest > firstFrame;
    })) << mTerminal.last();

    // Row 10 of the panel is the screen's line 10; the touch's node, column 5, is marked.
    const std::vector<std::string> lines = screenLines(mTerminal.last());
    ASSERT_GT(lines.size(), size_t(kTouchRow));
    EXPECT_EQ("()", lines[kTouchRow].substr(2 * kTouchColumn, 2)) << mTerminal.last();
    EXPECT_NE(std::string::npos, mTerminal.last().find("@(5.0,10.0)")) << mTerminal.last();
    // Each node is a cell coloured by its value.
    const std::vector<std::string> coloured = screenLines(mTerminal.screen(true));
    EXPECT_NE(std::string::npos, coloured[0].find("\x1b[48;2;")) << coloured[0];

    mTerminal.keys("C-c");
    ASSERT_TRUE(mTerminal.waitForText("EXITED 0")) << mTerminal.last();
    EXPECT_EQ(1u, mService.logLines("stop recording for").size()) << mService.log();
}

TEST_F(WatchEndToEndTest, RecordWatchesWhatItRecords) {
    ASSERT_TRUE(mTerminal.start(shellQuoted(mService.cli(
            {"record", "--output", "0", "--file", "watched.rec", "--watch", "--frames", "120"}))));
    long frame = 0;
    long max = 0;
    ASSERT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        return frameLine(screen, "raw  32x18", &frame, &max);
    })) << mTerminal.last();
    ASSERT_TRUE(mTerminal.waitForText("EXITED 0")) << mTerminal.last() << mService.log();

    CliRun inspected = run({"--json", "inspect", mService.recordingsDir() + "/watched.rec"});
    ASSERT_EQ(0, inspected.exitStatus) << inspected.output;
    rapidjson::Document summary = parse(inspected.output);
    EXPECT_GE(summary["recordings"][0]["frames"].GetInt(), 120);
}

TEST_F(WatchEndToEndTest, AShortTerminalGetsTwoRowsALine) {
    // 32 rows and the text lines do not fit 24 lines: 16 lines of half blocks, then the text.
    ASSERT_TRUE(mTerminal.start(shellQuoted(mService.cli({"watch", "--seconds", "30"})), 24));
    long frame = 0;
    long max = 0;
    ASSERT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        return frameLine(screen, "raw  32x18", &frame, &max);
    })) << mTerminal.last();
    const std::vector<std::string> lines = screenLines(mTerminal.last());
    ASSERT_GT(lines.size(), 16u);
    EXPECT_EQ(0u, lines[16].rfind("frame ", 0)) << mTerminal.last();
    EXPECT_EQ(0u, lines[15].rfind("\u2580\u2580", 0)) << lines[15];
    mTerminal.keys("C-c");
    EXPECT_TRUE(mTerminal.waitForText("EXITED 0")) << mTerminal.last();
}

TEST_F(WatchEndToEndTest, ANarrowTerminalKeepsItsTextLinesToItsWidth) {
    // Three touches and the rates make text lines wider than 60 columns; wrapped, they would
    // push the panel's rows up the screen.
    for (int column : {9, 13}) {
        ASSERT_EQ(0, run({"event", "4", std::to_string((column << 16) | kTouchRow)}).exitStatus);
    }
    ASSERT_TRUE(mTerminal.start(shellQuoted(mService.cli({"watch", "--seconds", "30"})), 40, 60));
    long frame = 0;
    long max = 0;
    ASSERT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        return frameLine(screen, "raw  32x18", &frame, &max) &&
               screen.find("view ") != std::string::npos;
    })) << mTerminal.last();
    const std::vector<std::string> lines = screenLines(mTerminal.last());
    ASSERT_GT(lines.size(), 34u);
    EXPECT_EQ("()", lines[kTouchRow].substr(2 * kTouchColumn, 2)) << mTerminal.last();
    EXPECT_EQ(0u, lines[32].rfind("frame ", 0)) << mTerminal.last();
    EXPECT_EQ(0u, lines[33].rfind("touches (column,row): ", 0)) << mTerminal.last();
    EXPECT_EQ(0u, lines[34].rfind("scale ", 0)) << mTerminal.last();
    EXPECT_NE(std::string::npos, lines[34].find(" panel ")) << lines[34];
    mTerminal.keys("C-c");
    EXPECT_TRUE(mTerminal.waitForText("EXITED 0")) << mTerminal.last();
}

// The frame count of record's progress line on a terminal, or -1 when none shows.
// The line reads "recording: SECONDS s  N frames ... (Ctrl-C stops)".
long progressFrames(const std::string& screen) {
    for (const std::string& line : screenLines(screen)) {
        const size_t at = line.find("recording:");
        if (at == std::string::npos || line.find("(Ctrl-C stops)") == std::string::npos) continue;
        char* end = nullptr;
        const char* seconds = line.c_str() + at + 10;
        strtod(seconds, &end);
        if (end == seconds || strncmp(end, " s", 2) != 0) continue;
        const char* count = end + 2;
        const long frames = strtol(count, &end, 10);
        if (end == count || strncmp(end, " frames ", 8) != 0) continue;
        return frames;
    }
    return -1;
}

TEST_F(WatchEndToEndTest, RecordShowsItsProgressOnATerminal) {
    ASSERT_TRUE(mTerminal.start(
            shellQuoted(mService.cli({"record", "--output", "0", "--file", "progress.rec"}))));
    long first = -1;
    ASSERT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        first = progressFrames(screen);
        return first > 0;
    })) << mTerminal.last();
    // One line, updated in place while frames come.
    EXPECT_TRUE(mTerminal.waitFor([&](const std::string& screen) {
        return progressFrames(screen) > first;
    })) << mTerminal.last();
    EXPECT_NE(std::string::npos, mTerminal.last().find("recording to /")) << mTerminal.last();

    mTerminal.keys("C-c");
    ASSERT_TRUE(mTerminal.waitForText("EXITED 0")) << mTerminal.last() << mService.log();
    EXPECT_NE(std::string::npos, mTerminal.last().find("/progress.rec\n")) << mTerminal.last();
    EXPECT_NE(std::string::npos, mTerminal.last().find("writeErrors: 0")) << mTerminal.last();
}

}  // namespace
}  // namespace panelsquire_test
