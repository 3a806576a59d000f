/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How node values become colours, for the PNG export and the terminal alike: a sequential
 * map (dark to bright) for raw counts, baselines and spreads, and a diverging one (blue below
 * zero, white at zero, red above) for signed deltas, whose range is always symmetric so zero
 * stays white.
 */

#ifndef PANELSQUIRE_HOST_CLI_HEATMAP_H
#define PANELSQUIRE_HOST_CLI_HEATMAP_H

#include <cstdint>
#include <vector>

namespace panelsquire {
namespace cli {

struct Rgb {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

struct ColourScale {
    double low = 0;
    double high = 1;
    bool diverging = false;

    // The colour of a value; values outside the range take the colour of its end.
    Rgb colourOf(double value) const;
    // The scale that covers values: from their minimum to their maximum (high at least
    // low + minimumSpan), or for a diverging scale from -m to m with m the largest magnitude
    // (at least minimumSpan / 2).
    static ColourScale covering(const std::vector<double>& values, bool diverging,
                                double minimumSpan = 1);
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_HEATMAP_H
