/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The self-test map drawn with Cairo, in the drawing module (DrawingModule.h): the client
 * reaches it through SelfTestPictureHost.cpp.
 */

#include "cli/SelfTestPicture.h"

#include <cairo.h>

#include <algorithm>
#include <memory>

namespace panelsquire {
namespace cli {

namespace {

// Paints one square per node into an image held in memory and returns the PNG bytes as a string,
// empty when the panel has no nodes or Cairo fails. drawSelfTestMap gives each node a pointer into
// the constant colour tables, fills the squares, then adds indices and a legend from the same
// tables, so a reason's name and colour are kept in one place.
struct Colour {
    const char* reason;
    double r, g, b;
};
constexpr Colour kPassed = {"passed", 0.30, 0.69, 0.31};
constexpr Colour kReasons[] = {
        {"open", 0.10, 0.10, 0.10},       {"short", 0.90, 0.16, 0.16},
        {"noisy", 0.98, 0.60, 0.00},      {"offsetLow", 0.13, 0.40, 0.85},
        {"offsetHigh", 0.60, 0.20, 0.75},
};

constexpr double kMargin = 36;  // room for the indices
constexpr double kLegend = 120;
constexpr int kMaxPicture = 4096;

// A reason missing from the table gets the first entry's colour, so the node still shows as
// failed. The result refers to static data, so the caller may keep its address.
const Colour& colourOf(const std::string& reason) {
    for (const Colour& c : kReasons) {
        if (reason == c.reason) return c;
    }
    return kReasons[0];
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Every how many indices get a label, so that labels do not overlap.
int labelStep(double cell) {
    // Doubling stops once labels are at least 14 pixels apart: cell 24 gives 1, cell 5 gives 4 (20
    // pixels), cell 2 gives 8. A cell of zero would never end the loop; the caller's lower bound
    // of 2 rules that out.
    int step = 1;
    while (step * cell < 14) step *= 2;
    return step;
}

}  // namespace

std::string drawSelfTestMap(uint16_t rows, uint16_t columns,
                            const std::vector<FailedNode>& failures) {
    if (rows == 0 || columns == 0) return "";
    // 16 x 32 nodes give 600 / 32 = 18.75 pixels a cell; 10 x 10 would give 60 and is held at 24.
    const double cell = std::clamp(600.0 / std::max(rows, columns), 2.0, 24.0);
    const int width = std::min(kMaxPicture, int(kMargin + columns * cell + kLegend + 8));
    // The floor of 160 keeps room for the legend on a panel of few rows: its six entries end at 36
    // + 5 * 18 + 12 = 138.
    const int height = std::min(kMaxPicture, int(std::max(kMargin + rows * cell + 8, 160.0)));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return "";
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          cairo_destroy);
    cairo_t* c = cr.get();
    cairo_set_source_rgb(c, 1, 1, 1);
    cairo_paint(c);

    std::vector<const Colour*> nodes(size_t(rows) * columns, &kPassed);
    for (const FailedNode& f : failures) {
        // Without the column check, node (2, 32) of a 32-column panel would colour (3, 0).
        if (f.row < rows && f.column < columns) {
            nodes[size_t(f.row) * columns + f.column] = &colourOf(f.reason);
        }
    }
    for (uint16_t r = 0; r < rows; ++r) {
        for (uint16_t col = 0; col < columns; ++col) {
            const Colour* colour = nodes[size_t(r) * columns + col];
            cairo_set_source_rgb(c, colour->r, colour->g, colour->b);
            // The comparison counts as 1 or 0: cells above 4 pixels leave a one-pixel gap, smaller
            // ones are filled whole.
            cairo_rectangle(c, kMargin + col * cell, kMargin + r * cell, cell - (cell > 4),
                            cell - (cell > 4));
            cairo_fill(c);
        }
    }

    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, 10);
    cairo_set_source_rgb(c, 0, 0, 0);
    const int step = labelStep(cell);
    for (int col = 0; col < columns; col += step) {
        const std::string label = std::to_string(col);
        cairo_move_to(c, kMargin + col * cell + 1, kMargin - 6);
        cairo_show_text(c, label.c_str());
    }
    for (int r = 0; r < rows; r += step) {
        const std::string label = std::to_string(r);
        cairo_move_to(c, 4, kMargin + r * cell + std::min(cell, 12.0) - 2);
        cairo_show_text(c, label.c_str());
    }
    cairo_move_to(c, 4, 12);
    cairo_show_text(c, "row \\ column");

    const double legendX = kMargin + columns * cell + 12;
    double y = kMargin;
    auto legend = [&](const Colour& colour) {
        cairo_set_source_rgb(c, colour.r, colour.g, colour.b);
        cairo_rectangle(c, legendX, y, 12, 12);
        cairo_fill(c);
        cairo_set_source_rgb(c, 0, 0, 0);
        cairo_move_to(c, legendX + 18, y + 10);
        cairo_show_text(c, colour.reason);
        y += 18;
    };
    legend(kPassed);
    for (const Colour& colour : kReasons) legend(colour);

    cairo_surface_flush(surface.get());
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), appendPng, &png) != CAIRO_STATUS_SUCCESS) {
        return "";
    }
    return png;
}

}  // namespace cli
}  // namespace panelsquire
