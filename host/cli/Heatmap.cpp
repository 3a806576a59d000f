/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/Heatmap.h"

#include <algorithm>
#include <cmath>

namespace panelsquire {
namespace cli {

namespace {

// Maps node values to colours in two steps: covering() picks the range for a set of values, then
// colourOf() places one value in it as t from 0 to 1 and blends the two nearest stops of a table.
// The stops must rise strictly from 0 to 1, since interpolate divides by the distance between
// neighbours.
struct Stop {
    double at;
    Rgb colour;
};

// Dark blue through purple and red to yellow and near white: brightness grows all the way,
// so it reads in grey too.
constexpr Stop kSequential[] = {
        {0.00, {12, 7, 46}},    {0.25, {88, 20, 120}},   {0.50, {186, 45, 85}},
        {0.75, {245, 130, 25}}, {1.00, {252, 250, 190}},
};

constexpr Stop kDiverging[] = {
        {0.00, {24, 50, 150}},  {0.25, {90, 140, 220}}, {0.50, {247, 247, 247}},
        {0.75, {230, 110, 80}}, {1.00, {150, 10, 30}},
};

template <size_t N>
Rgb interpolate(const Stop (&stops)[N], double t) {
    t = std::clamp(t, 0.0, 1.0);
    size_t i = 1;
    while (i + 1 < N && stops[i].at < t) ++i;
    const Stop& a = stops[i - 1];
    const Stop& b = stops[i];
    // For t = 0.6 the stops at 0.50 and 0.75 are chosen and f is 0.4, so the colour is 40% of the
    // way to the second.
    const double f = (t - a.at) / (b.at - a.at);
    auto mix = [f](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::lround(x + (double(y) - double(x)) * f));
    };
    return Rgb{mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g),
               mix(a.colour.b, b.colour.b)};
}

}  // namespace

Rgb ColourScale::colourOf(double value) const {
    const double span = high - low;
    // A scale without width would divide by zero, so its values take the middle colour.
    const double t = span > 0 ? (value - low) / span : 0.5;
    return diverging ? interpolate(kDiverging, t) : interpolate(kSequential, t);
}

ColourScale ColourScale::covering(const std::vector<double>& values, bool diverging,
                                  double minimumSpan) {
    ColourScale scale;
    scale.diverging = diverging;
    if (diverging) {
        double largest = minimumSpan / 2;
        for (double v : values) largest = std::max(largest, std::fabs(v));
        scale.low = -largest;
        scale.high = largest;
        return scale;
    }
    if (values.empty()) {
        scale.high = minimumSpan;
        return scale;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    scale.low = *low;
    // Keeps a flat panel from stretching noise: values all at 7 give 7 to 8 with the default span.
    scale.high = std::max(*high, *low + minimumSpan);
    return scale;
}

}  // namespace cli
}  // namespace panelsquire
