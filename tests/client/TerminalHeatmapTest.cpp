/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The live heatmap's screen fits the terminal it is drawn on: no text line wraps, however
 * narrow the terminal and however many touches and digits there are, and the screen never
 * takes more lines than the terminal has.
 */

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli/TerminalHeatmap.h"

namespace panelsquire {
namespace cli {
namespace {

// The panel the emulator has, busy: ten touches, wide values, many frames skipped.
recordingformat::Frame busyFrame() {
    recordingformat::Frame frame;
    frame.header.number = 123456789;
    frame.header.rows = 32;
    frame.header.columns = 18;
    frame.header.kind = recordingformat::DataKind::kDelta;
    frame.header.nodesSigned = true;
    for (int i = 0; i < 32 * 18; ++i) frame.nodes.push_back(i % 2 ? -32000 + i : 32000 - i);
    for (uint16_t id = 0; id < 10; ++id) {
        frame.touches.push_back({uint16_t(id + 1), uint16_t((id + 7) * 256 + 128),
                                 uint16_t((id * 3 + 1) * 256 + 64), 900});
    }
    return frame;
}

// The screen's lines as the terminal shows them: escape sequences out, a character a column.
std::vector<std::string> shownLines(const std::string& screen) {
    const std::string text = std::regex_replace(screen, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(text.size(), start) << "the screen ends with its last line";
    return lines;
}

size_t columnsOf(const std::string& line) {
    size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
    return columns;
}

TEST(TerminalHeatmapTest, TextLinesFitTheTerminalsWidth) {
    TerminalRates rates;
    rates.panelHz = 480.0;
    rates.viewHz = 29.97;
    rates.skipped = 9876543210;
    struct Case {
        int width;
        int lines;
        bool allTouches;     // every touch named, none counted as more
        bool stopHint;       // the "(Ctrl-C stops)" at the end
    } cases[] = {
            {200, 50, true, true},
            {80, 40, false, false},
            {60, 40, false, false},
            {60, 24, false, false},
            {36, 24, false, false},
            {12, 24, false, false},
    };
    const recordingformat::Frame frame = busyFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.lines));
        const TerminalLayout layout = TerminalLayout::fitting(32, 18, c.lines, c.width);
        const std::vector<std::string> lines = shownLines(renderTerminalScreen(frame, rates, layout));
        ASSERT_EQ(size_t((layout.halfBlocks ? 16 : 32) + kTextLines), lines.size());
        // A node takes one column at least: a terminal narrower than the panel cuts its rows.
        const size_t nodesWidth = std::max(size_t(c.width), size_t(18));
        for (size_t i = 0; i < lines.size(); ++i) {
            const bool text = i + kTextLines >= lines.size();
            EXPECT_LE(columnsOf(lines[i]), text ? size_t(c.width) : nodesWidth) << lines[i];
        }
        const std::string& frameLine = lines[lines.size() - 3];
        const std::string& touchLine = lines[lines.size() - 2];
        const std::string& rateLine = lines[lines.size() - 1];
        EXPECT_EQ(0u, frameLine.find(std::string("frame 123456789").substr(0, c.width)))
                << frameLine;
        EXPECT_EQ(0u, rateLine.find(std::string("scale").substr(0, c.width))) << rateLine;
        EXPECT_EQ(c.stopHint, rateLine.find("(Ctrl-C stops)") != std::string::npos) << rateLine;
        EXPECT_EQ(c.allTouches, touchLine.find("10@(16.5,28.2)") != std::string::npos)
                << touchLine;
        if (!c.allTouches && c.width >= 40) {
            // What is left off is counted: the touches named and the more add up to ten.
            std::smatch more;
            ASSERT_TRUE(std::regex_search(touchLine, more, std::regex(" \\+([0-9]+) more$")))
                    << touchLine;
            const size_t named = size_t(std::count(touchLine.begin(), touchLine.end(), '@'));
            EXPECT_EQ(10u, named + std::stoul(more[1])) << touchLine;
        }
    }
}

TEST(TerminalHeatmapTest, ThePanelTakesHalfBlocksWhereItsRowsAndTextWouldNotFit) {
    // The cursor ends on the line below the text, so the screen needs one line more than it
    // shows; with one line fewer the terminal scrolls and the top row is lost.
    struct Case {
        int lines;
        bool halfBlocks;
    } cases[] = {{37, false}, {36, false}, {35, true}, {24, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.halfBlocks, TerminalLayout::fitting(32, 18, c.lines, 80).halfBlocks)
                << c.lines << " lines";
    }
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
