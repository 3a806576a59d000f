/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/TerminalHeatmap.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "cli/Heatmap.h"

namespace panelsquire {
namespace cli {

namespace {

// Below this span the noise floor alone would fill the whole scale.
constexpr double kMinimumSpan = 100;

void append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append(std::string* out, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *out += text;
}

}  // namespace

TerminalLayout TerminalLayout::fitting(int rows, int columns, int lines, int width) {
    TerminalLayout layout;
    layout.cellWidth = width >= 2 * columns ? 2 : 1;
    layout.halfBlocks = lines < rows + kTextLines;
    return layout;
}

std::string renderTerminalScreen(const recordingformat::Frame& frame, const TerminalRates& rates,
                                 const TerminalLayout& layout) {
    const recordingformat::FrameHeader& h = frame.header;
    std::vector<double> values(frame.nodes.begin(), frame.nodes.end());
    const ColourScale scale = ColourScale::covering(values, h.nodesSigned, kMinimumSpan);
    std::vector<bool> touched(values.size(), false);
    for (const recordingformat::TouchSlot& t : frame.touches) {
        const long c = std::lround(t.x / 256.0);
        const long r = std::lround(t.y / 256.0);
        if (r >= 0 && r < h.rows && c >= 0 && c < h.columns)
            touched[size_t(r) * h.columns + c] = true;
    }

    std::string out = "\x1b[H";
    if (layout.halfBlocks) {
        // Two rows per line: the upper node in the foreground of an upper half block.
        for (int r = 0; r < h.rows; r += 2) {
            for (int c = 0; c < h.columns; ++c) {
                const Rgb upper = scale.colourOf(values[size_t(r) * h.columns + c]);
                const Rgb lower = r + 1 < h.rows
                                          ? scale.colourOf(values[size_t(r + 1) * h.columns + c])
                                          : Rgb{0, 0, 0};
                append(&out, "\x1b[38;2;%u;%u;%um\x1b[48;2;%u;%u;%um", upper.r, upper.g,
                       upper.b, lower.r, lower.g, lower.b);
                for (int k = 0; k < layout.cellWidth; ++k) out += "\u2580";
            }
            out += "\x1b[0m\x1b[K\n";
        }
    } else {
        for (int r = 0; r < h.rows; ++r) {
            for (int c = 0; c < h.columns; ++c) {
                const size_t i = size_t(r) * h.columns + c;
                const Rgb colour = scale.colourOf(values[i]);
                append(&out, "\x1b[48;2;%u;%u;%um", colour.r, colour.g, colour.b);
                if (touched[i]) {
                    // Black or white, whichever the cell's brightness shows better.
                    const bool bright = colour.r * 3 + colour.g * 6 + colour.b > 1280;
                    out += bright ? "\x1b[38;2;0;0;0m" : "\x1b[38;2;255;255;255m";
                    out += layout.cellWidth == 2 ? "()" : "o";
                } else {
                    out += layout.cellWidth == 2 ? "  " : " ";
                }
            }
            out += "\x1b[0m\x1b[K\n";
        }
    }

    double sum = 0;
    for (double v : values) sum += v;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    append(&out, "frame %" PRIu64 "  %s  %ux%u  min %.0f  max %.0f  mean %.1f\x1b[K\n", h.number,
           recordingformat::dataKindName(h.kind), h.rows, h.columns, values.empty() ? 0.0 : *low,
           values.empty() ? 0.0 : *high, values.empty() ? 0.0 : sum / double(values.size()));
    out += "touches (column,row):";
    if (frame.touches.empty()) out += " none";
    for (const recordingformat::TouchSlot& t : frame.touches) {
        append(&out, " %u@(%.1f,%.1f)", t.id, t.x / 256.0, t.y / 256.0);
    }
    out += "\x1b[K\n";
    append(&out,
           "scale %.0f..%.0f  panel %.1f Hz  view %.1f fps  skipped %" PRIu64
           "  (Ctrl-C stops)\x1b[K\n\x1b[J",
           scale.low, scale.high, rates.panelHz, rates.viewHz, rates.skipped);
    return out;
}

}  // namespace cli
}  // namespace panelsquire
