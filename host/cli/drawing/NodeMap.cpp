/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/drawing/NodeMap.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace panelsquire {
namespace cli {

namespace {

// Draws a grid of node values as a PNG with Cairo: a coloured square per node, a colour bar,
// indices, marks and captions. The geometry is fixed first, from the panel's size and the measured
// titles, since the surface cannot grow later. Drawing then goes from back to front, so outlines,
// crosses and touch circles lie over the cells. The same scale colours the nodes and the bar and
// labels the ticks, and it is returned with the layout so a caller can map pixels back to nodes.
constexpr int kMargin = 14;
constexpr double kTitleSize = 17;
constexpr double kTextSize = 13;
constexpr double kIndexSize = 11;
constexpr int kMapSide = 576;   // pixels the longer side of the panel gets, about
constexpr int kIndexBand = 30;  // room for the row and column indices
constexpr int kBarWidth = 22;
constexpr int kBarGap = 18;
constexpr int kBarLabelRoom = 80;
constexpr int kBarTicks = 5;

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void colour(cairo_t* cr, Rgb c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void ink(cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
}

// Whole numbers and anything from 100 up lose their decimals: 3 gives "3", 2.5 gives "2.5" and
// 123.4 gives "123".
std::string label(double value) {
    char text[32];
    if (std::fabs(value - std::round(value)) < 1e-9 || std::fabs(value) >= 100) {
        snprintf(text, sizeof(text), "%.0f", value);
    } else {
        snprintf(text, sizeof(text), "%.1f", value);
    }
    return text;
}

// Text with its baseline's left end at x, y; align 0 left, 0.5 centred, 1 right.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, double align = 0) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    cairo_move_to(cr, x - align * extents.x_advance, y);
    cairo_show_text(cr, s.c_str());
}

// Measures with whatever font face is selected on cr, so the caller has to select one first.
double textWidth(cairo_t* cr, const std::string& s, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, s.c_str(), &extents);
    return extents.x_advance;
}

// Every how many indices one is written, so labels do not run into each other.
int indexStep(int cell) {
    // A label gets at least 18 pixels. Cells of 4 pixels give step 5, as 4 * 4 = 16 is too tight
    // and 5 * 4 = 20 is enough; cells of 18 or more label every index.
    for (int step : {1, 2, 4, 5, 8, 10, 16, 20, 32}) {
        if (step * cell >= 18) return step;
    }
    return 64;
}

}  // namespace

// Returns false with *why set when the surface cannot be made or the file cannot be written, so
// why must not be null. map.values must hold rows x columns entries, row after row.
bool drawNodeMap(const NodeMap& map, const std::string& pngPath, NodeMapLayout* layout,
                 std::string* why) {
    // The 1 keeps the division below defined for a panel without rows or columns.
    const int longest = std::max<int>({map.rows, map.columns, 1});
    // A longest side of 32 nodes gives 18 pixels a cell. Ten nodes would give 57 and are held to
    // 48, while 200 would give 2 and are raised to 4, so a large panel exceeds kMapSide.
    const int cell = std::clamp(kMapSide / longest, 4, 48);
    const int mapWidth = cell * map.columns;
    const int mapHeight = cell * map.rows;
    const int top = kMargin + 2 * int(kTitleSize + 8) + kIndexBand;
    const int left = kMargin + kIndexBand;
    const int barLeft = left + mapWidth + kBarGap;
    const ColourScale scale = ColourScale::covering(map.values, map.diverging);

    // Measure the title on a scratch surface, so the picture is wide enough for it.
    SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), cairo_surface_destroy);
    ContextPtr measure(cairo_create(scratch.get()), cairo_destroy);
    cairo_select_font_face(measure.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_BOLD);
    const double titleWidth = std::max(textWidth(measure.get(), map.title, kTitleSize),
                                       textWidth(measure.get(), map.subtitle, kTextSize));
    // For 32 columns of 18 pixels the map and its bar need 638 + 22 + 80 + 14 = 754 pixels; a
    // longer title widens the picture further.
    const int width = std::max(barLeft + kBarWidth + kBarLabelRoom + kMargin,
                               int(std::ceil(titleWidth)) + 2 * kMargin);
    // At least 160 pixels are kept for the map's area, however few rows there are.
    const int height = top + std::max(mapHeight, 160) + kMargin + int(kTextSize) + 8;

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                       cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        *why = cairo_status_to_string(cairo_surface_status(surface.get()));
        return false;
    }
    ContextPtr context(cairo_create(surface.get()), cairo_destroy);
    cairo_t* cr = context.get();
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    ink(cr);
    text(cr, kMargin, kMargin + kTitleSize, map.title, kTitleSize);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    text(cr, kMargin, kMargin + kTitleSize + 8 + kTextSize, map.subtitle, kTextSize);

    // The nodes, exactly on the pixel grid: a caller reads a node's colour back.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (int r = 0; r < map.rows; ++r) {
        for (int c = 0; c < map.columns; ++c) {
            colour(cr, scale.colourOf(map.values[size_t(r) * map.columns + c]));
            cairo_rectangle(cr, left + c * cell, top + r * cell, cell, cell);
            cairo_fill(cr);
        }
    }
    // The colour bar: high at the top, low at the bottom.
    for (int y = 0; y < mapHeight; ++y) {
        // Runs from 1 in the top line to 0 in the bottom one, so both ends of the scale appear
        // exactly. A bar one pixel high would divide by zero and takes the high end instead.
        const double t = mapHeight > 1 ? 1.0 - double(y) / (mapHeight - 1) : 1.0;
        colour(cr, scale.colourOf(scale.low + t * (scale.high - scale.low)));
        cairo_rectangle(cr, barLeft, top + y, kBarWidth, 1);
        cairo_fill(cr);
    }
    // Switched back on for the text, diagonals and circles that follow.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

    // Indices: columns above the map, rows to its left, at the node's centre.
    ink(cr);
    const int step = indexStep(cell);
    for (int c = 0; c < map.columns; c += step) {
        text(cr, left + (c + 0.5) * cell, top - 6, std::to_string(c), kIndexSize, 0.5);
    }
    for (int r = 0; r < map.rows; r += step) {
        text(cr, left - 4, top + (r + 0.5) * cell + kIndexSize / 2 - 1, std::to_string(r),
             kIndexSize, 1);
    }
    text(cr, left + mapWidth / 2.0, top - 6 - kIndexSize - 2, "column", kIndexSize, 0.5);
    // The rotation for the upright label is undone by the restore; otherwise the marks and
    // captions below would be turned as well.
    cairo_save(cr);
    cairo_translate(cr, kMargin - 2, top + mapHeight / 2.0);
    cairo_rotate(cr, -M_PI / 2);
    text(cr, 0, kIndexSize, "row", kIndexSize, 0.5);
    cairo_restore(cr);

    cairo_new_path(cr);
    for (size_t node : map.outlined) {
        // Indices past the values are skipped. This also comes before the division by columns, so
        // a map without values never reaches it.
        if (node >= map.values.size()) continue;
        const int r = int(node / map.columns);
        const int c = int(node % map.columns);
        cairo_set_line_width(cr, std::max(2.0, cell / 8.0));
        cairo_set_source_rgb(cr, 0.0, 0.85, 0.95);
        // Drawn one pixel inside the cell. Up to 16 pixels a cell the line is 2 wide and stays
        // within it; at 48 it is 6 wide and reaches 2 pixels into the neighbours.
        cairo_rectangle(cr, left + c * cell + 1, top + r * cell + 1, cell - 2, cell - 2);
        cairo_stroke(cr);
    }
    for (size_t node : map.crossed) {
        if (node >= map.values.size()) continue;
        const double x = left + double(node % map.columns) * cell;
        const double y = top + double(node / map.columns) * cell;
        cairo_set_line_width(cr, std::max(1.5, cell / 10.0));
        ink(cr);
        cairo_move_to(cr, x + 2, y + 2);
        cairo_line_to(cr, x + cell - 2, y + cell - 2);
        cairo_move_to(cr, x + cell - 2, y + 2);
        cairo_line_to(cr, x + 2, y + cell - 2);
        cairo_stroke(cr);
    }
    // Touch positions are in 1/256 of a node. An x of 640 is column 2.5, which lands 3 cells right
    // of the map's edge, on the border between columns 2 and 3.
    for (const recordingformat::TouchSlot& touch : map.touches) {
        // Node c's centre is at column c exactly.
        const double x = left + (touch.x / 256.0 + 0.5) * cell;
        const double y = top + (touch.y / 256.0 + 0.5) * cell;
        cairo_set_line_width(cr, std::max(2.0, cell / 6.0));
        cairo_set_source_rgb(cr, 0.0, 0.9, 0.47);
        cairo_new_path(cr);  // the text left a current point an arc would join
        cairo_arc(cr, x, y, cell * 1.2, 0, 2 * M_PI);
        cairo_stroke(cr);
    }

    // The bar's ticks, its range and its unit.
    ink(cr);
    cairo_set_line_width(cr, 1);
    // Five ticks fall at 0, 0.25, 0.5, 0.75 and 1 of the range, so a scale of 0 to 400 is labelled
    // 0, 100, 200, 300 and 400. The half pixel in y centres the thin line on a pixel row.
    for (int i = 0; i < kBarTicks; ++i) {
        const double t = double(i) / (kBarTicks - 1);
        const double y = top + (1.0 - t) * (mapHeight - 1) + 0.5;
        cairo_move_to(cr, barLeft + kBarWidth, y);
        cairo_line_to(cr, barLeft + kBarWidth + 4, y);
        cairo_stroke(cr);
        text(cr, barLeft + kBarWidth + 7, y + kIndexSize / 2 - 1,
             label(scale.low + t * (scale.high - scale.low)), kIndexSize);
    }
    text(cr, barLeft, top + mapHeight + 4 + kTextSize, map.unit, kTextSize);
    text(cr, kMargin, top + mapHeight + 8 + kTextSize,
         "range " + label(scale.low) + " .. " + label(scale.high) + " " + map.unit, kTextSize);

    cairo_surface_flush(surface.get());
    const cairo_status_t written = cairo_surface_write_to_png(surface.get(), pngPath.c_str());
    if (written != CAIRO_STATUS_SUCCESS) {
        *why = pngPath + ": " + cairo_status_to_string(written);
        return false;
    }
    // Filled only once the file is written, and a caller that does not need it passes null. Node
    // (r, c) has its top left corner at left + c * cellSize, top + r * cellSize.
    if (layout != nullptr) {
        layout->left = left;
        layout->top = top;
        layout->cellSize = cell;
        layout->width = width;
        layout->height = height;
        layout->scale = scale;
    }
    return true;
}

}  // namespace cli
}  // namespace panelsquire
