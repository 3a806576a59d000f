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

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string formatted(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// As many fields as fit width, in their order, two spaces apart; a first field wider than
// the terminal is cut. The text is ASCII, so a byte is a column.
std::string fittedFields(const std::vector<std::string>& fields, size_t width) {
    std::string line;
    for (const std::string& field : fields) {
        const size_t wanted = line.empty() ? field.size() : line.size() + 2 + field.size();
        if (wanted > width) break;
        if (!line.empty()) line += "  ";
        line += field;
    }
    if (line.empty() && !fields.empty()) line = fields.front().substr(0, width);
    return line;
}

// The label and as many items as fit; the rest counted as "+N more".
std::string fittedList(const std::string& label, const std::vector<std::string>& items,
                       size_t width) {
    for (size_t shown = items.size() + 1; shown-- > 0;) {
        std::string line = label;
        for (size_t i = 0; i < shown; ++i) line += " " + items[i];
        if (shown < items.size()) line += formatted(" +%zu more", items.size() - shown);
        if (line.size() <= width) return line;
    }
    return label.substr(0, width);
}

}  // namespace

TerminalLayout TerminalLayout::fitting(int rows, int columns, int lines, int width) {
    TerminalLayout layout;
    layout.cellWidth = width >= 2 * columns ? 2 : 1;
    // The cursor ends on the line below the text: at the bottom, that line would scroll the
    // screen and take the top row of nodes off it.
    layout.halfBlocks = lines < rows + kTextLines + 1;
    layout.width = std::max(width, 1);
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
    const size_t width = size_t(layout.width);
    // Each text line is cleared before it is written: a line that fills the width leaves the
    // cursor where an erase after it would take the last character.
    out += "\x1b[K";
    out += fittedFields({formatted("frame %" PRIu64, h.number),
                         recordingformat::dataKindName(h.kind),
                         formatted("%ux%u", h.rows, h.columns),
                         formatted("min %.0f", values.empty() ? 0.0 : *low),
                         formatted("max %.0f", values.empty() ? 0.0 : *high),
                         formatted("mean %.1f", values.empty() ? 0.0 : sum / double(values.size()))},
                        width);
    out += "\n\x1b[K";
    std::vector<std::string> touches;
    for (const recordingformat::TouchSlot& t : frame.touches) {
        touches.push_back(formatted("%u@(%.1f,%.1f)", t.id, t.x / 256.0, t.y / 256.0));
    }
    if (touches.empty()) touches.push_back("none");
    out += fittedList("touches (column,row):", touches, width);
    out += "\n\x1b[K";
    out += fittedFields({formatted("scale %.0f..%.0f", scale.low, scale.high),
                         formatted("panel %.1f Hz", rates.panelHz),
                         formatted("view %.1f fps", rates.viewHz),
                         formatted("skipped %" PRIu64, rates.skipped), "(Ctrl-C stops)"},
                        width);
    out += "\n\x1b[J";
    return out;
}

}  // namespace cli
}  // namespace panelsquire
