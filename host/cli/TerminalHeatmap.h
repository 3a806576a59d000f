/*
 * Copyright 2026 The PanelSquire Authors
 *
 * One screen of the live heatmap: the panel's nodes as coloured cells (24-bit ANSI
 * background colours, row 0 on top; two rows per line in upper half blocks when the terminal
 * is too short for one), the touches marked "()" on their nodes, and lines with
 * the frame, its data kind, min/max/mean, the touches and the rates, each fitted to the
 * terminal's width (what does not fit is left off, a line never wraps and so never pushes the
 * nodes off the screen). Deltas use the diverging scale, other kinds the sequential one.
 */

#ifndef PANELSQUIRE_HOST_CLI_TERMINALHEATMAP_H
#define PANELSQUIRE_HOST_CLI_TERMINALHEATMAP_H

#include <recordingformat/Packets.h>

#include <string>

namespace panelsquire {
namespace cli {

struct TerminalRates {
    double panelHz = 0;    // frames per second the panel produced, from the frames' numbers
    double viewHz = 0;     // screens per second drawn
    uint64_t skipped = 0;  // frames not drawn (more come than a terminal can take)
};

// Lines of text below the nodes.
constexpr int kTextLines = 3;

struct TerminalLayout {
    int cellWidth = 2;        // characters per node: 2, or 1 on a narrow terminal
    bool halfBlocks = false;  // two rows of nodes per line (no touch marks) on a short one
    int width = 80;           // characters a text line may take

    // The layout that fits a panel of rows x columns into lines x width characters.
    static TerminalLayout fitting(int rows, int columns, int lines, int width);
};

// The whole screen for frame, starting at the top left corner.
std::string renderTerminalScreen(const recordingformat::Frame& frame, const TerminalRates& rates,
                                 const TerminalLayout& layout);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_TERMINALHEATMAP_H
