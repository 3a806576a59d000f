/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Helpers the analyses share inside the library.
 */

#ifndef TUNING_QUIET_H
#define TUNING_QUIET_H

#include <vector>

#include "tuning/TuningAnalysis.h"

namespace tuning {
namespace detail {

// Which frames are untouched, by the basis it answers.
std::vector<bool> quietFrames(const Recording& recording, QuietBasis* basis);

double median(std::vector<double> values);
// The value below which fraction of them lie (nearest rank).
double percentile(std::vector<double> values, double fraction);

// Node index of the node nearest a position in nodes, held to the panel.
size_t nearestNode(const Recording& recording, double x, double y);

}  // namespace detail
}  // namespace tuning

#endif  // TUNING_QUIET_H
