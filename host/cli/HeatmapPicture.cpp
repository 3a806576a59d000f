/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/HeatmapPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/BitmapFont.h"

namespace panelsquire {
namespace cli {

namespace {

// Draws a heatmap into a Picture from top to bottom: two lines of text, the grid of nodes with
// touch rings over it, a colour bar and a line with the range. The sizes are worked out first,
// because the picture's width depends on the labels and those depend on the scale. One scale
// serves the nodes, the bar and the returned layout, so they agree.
constexpr int kMargin = 12;
constexpr int kTitleScale = 2;
constexpr int kLabelScale = 2;
constexpr int kMapSide = 512;  // pixels the longer side of the panel gets, about
constexpr int kBarWidth = 24;
constexpr int kBarGap = 16;
constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kInk{20, 20, 20};
constexpr Rgb kTouchRing{0, 230, 120};

// Whole numbers and magnitudes from 1000 get no decimals, to keep the labels narrow: 12 is "12",
// 12.34 is "12.3" and 1234.5 has no fraction.
std::string label(double value) {
    char text[32];
    if (std::fabs(value - std::round(value)) < 1e-9 || std::fabs(value) >= 1000) {
        snprintf(text, sizeof(text), "%.0f", value);
    } else {
        snprintf(text, sizeof(text), "%.1f", value);
    }
    return text;
}

}  // namespace

Picture drawHeatmap(const HeatmapPicture& heatmap, HeatmapLayout* layout) {
    const int longest = std::max<int>({heatmap.rows, heatmap.columns, 1});
    // Whole pixels per node, from 4 to 48. With 32 nodes on the longer side a cell is 16 pixels;
    // 200 nodes would give 2 and are raised to 4, so a large panel outgrows kMapSide. The 1 above
    // avoids dividing by zero for an empty panel.
    const int cell = std::clamp(kMapSide / longest, 4, 48);
    const int lineHeight = kGlyphHeight * kTitleScale + 6;
    const int top = kMargin + 2 * lineHeight + 4;
    const int left = kMargin;
    const int mapWidth = cell * heatmap.columns;
    const int mapHeight = cell * heatmap.rows;

    const ColourScale scale = ColourScale::covering(heatmap.values, heatmap.diverging);
    const std::string high = label(scale.high);
    const std::string low = label(scale.low);
    const int labelWidth =
            std::max(Picture::textWidth(high, kLabelScale), Picture::textWidth(low, kLabelScale));
    const int barLeft = left + mapWidth + kBarGap;
    const int width = std::max(barLeft + kBarWidth + 8 + labelWidth + kMargin,
                               kMargin * 2 + Picture::textWidth(heatmap.title, kTitleScale));
    const int height = top + std::max(mapHeight, 3 * lineHeight) + kMargin + lineHeight;

    Picture picture(width, height, kBackground);
    picture.text(kMargin, kMargin, heatmap.title, kInk, kTitleScale);
    picture.text(kMargin, kMargin + lineHeight, heatmap.subtitle, kInk, kTitleScale);

    for (int r = 0; r < heatmap.rows; ++r) {
        for (int c = 0; c < heatmap.columns; ++c) {
            // Row by row, so values must hold rows x columns entries.
            const double value = heatmap.values[size_t(r) * heatmap.columns + c];
            picture.fill(left + c * cell, top + r * cell, cell, cell, scale.colourOf(value));
        }
    }
    // Drawn after the nodes, which would otherwise cover the rings. Touch positions are in 1/256
    // of a node: x = 256 lands at left + 1.5 cells, the middle of column 1.
    for (const recordingformat::TouchSlot& touch : heatmap.touches) {
        // Node c's centre is at column c exactly.
        const double x = left + (touch.x / 256.0 + 0.5) * cell;
        const double y = top + (touch.y / 256.0 + 0.5) * cell;
        picture.ring(x, y, cell * 1.2, std::max(2.0, cell / 6.0), kTouchRing);
    }

    // The colour bar: high at the top, low at the bottom, zero marked on a diverging one.
    for (int y = 0; y < mapHeight; ++y) {
        // Runs from 1 in the top row to 0 in the bottom one; a bar one pixel high would divide by
        // zero.
        const double t = mapHeight > 1 ? 1.0 - double(y) / (mapHeight - 1) : 1.0;
        picture.fill(barLeft, top + y, kBarWidth, 1,
                     scale.colourOf(scale.low + t * (scale.high - scale.low)));
    }
    const int labelLeft = barLeft + kBarWidth + 8;
    picture.text(labelLeft, top, high, kInk, kLabelScale);
    picture.text(labelLeft, top + mapHeight - kGlyphHeight * kLabelScale, low, kInk, kLabelScale);
    if (scale.diverging) {
        picture.text(labelLeft, top + mapHeight / 2 - kGlyphHeight * kLabelScale / 2, "0", kInk,
                     kLabelScale);
    }
    picture.text(kMargin, top + mapHeight + 8, "range " + low + " .. " + high, kInk, kTitleScale);

    // A caller with no use for the geometry may pass null.
    if (layout != nullptr) {
        layout->left = left;
        layout->top = top;
        layout->cellSize = cell;
        layout->scale = scale;
    }
    return picture;
}

}  // namespace cli
}  // namespace panelsquire
