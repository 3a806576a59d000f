/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/Recording.h"

#include <algorithm>
#include <cmath>

namespace panelsquire {
namespace viewer {

// Loads a recording's frames once, checks them, and then answers questions from memory. load()
// takes what readRecording() returns, moves the frames in, and compares each frame with the one
// before it to reject a shape change and note gaps. The const methods then work on those frames
// alone, and they need a successful load() first, since the first frame supplies the panel's
// shape. Statistic names are matched exactly, and an unknown one leaves the output untouched.
bool statisticFromName(const std::string& name, Statistic* statistic) {
    if (name == "max") {
        *statistic = Statistic::kMax;
    } else if (name == "mean") {
        *statistic = Statistic::kMean;
    } else if (name == "stddev") {
        *statistic = Statistic::kStddev;
    } else {
        return false;
    }
    return true;
}

bool Recording::load(const std::string& name, const std::vector<std::string>& paths,
                     std::string* error) {
    mName = name;
    mPaths = paths;
    RecordingContents contents;
    if (!readRecording(paths, &contents, error)) {
        *error = name + ": " + *error;
        return false;
    }
    mRateHz = contents.rateHz;
    mHasEnd = contents.hasEnd;
    mChecksumChanges = contents.checksumChanges;
    mFrames = std::move(contents.frames);
    for (size_t i = 1; i < mFrames.size(); ++i) {
        const ViewFrame& previous = mFrames[i - 1];
        const ViewFrame& frame = mFrames[i];
        // One shape throughout lets rows() and columns() read the first frame and speak for all,
        // and keeps a node index meaning the same node in each.
        if (frame.rows != previous.rows || frame.columns != previous.columns) {
            *error = name + ": the panel's shape changes at frame " + std::to_string(frame.number);
            return false;
        }
        // Consecutive, repeated and backward numbers are no gap. Skipping them here also keeps the
        // subtraction below from wrapping: 10 followed by 14 gives 14 - 10 - 1 = 3 missing.
        if (frame.number <= previous.number + 1) continue;
        Gap gap;
        gap.index = i;
        gap.missing = frame.number - previous.number - 1;
        // Drop counts are per file: a new segment counts from zero again.
        gap.dropped = frame.droppedBefore >= previous.droppedBefore
                              ? frame.droppedBefore - previous.droppedBefore
                              : frame.droppedBefore;
        mGaps.push_back(gap);
    }
    return true;
}

double Recording::durationSeconds() const {
    // Subtracting as integers first keeps the nanoseconds that large timestamps would lose as
    // doubles. A single frame lasts 0 seconds.
    return static_cast<double>(mFrames.back().timestampNs - mFrames.front().timestampNs) / 1e9;
}

std::vector<float> Recording::statistic(Statistic statistic, size_t first, size_t last) const {
    last = std::min(last, mFrames.size() - 1);
    // Clamped after last, so at least one frame is always read and count is never zero. With 100
    // frames, 150..200 becomes 99..99, and a reversed 50..20 becomes 20..20.
    first = std::min(first, last);
    const size_t nodes = static_cast<size_t>(rows()) * columns();
    std::vector<double> sum(nodes, 0.0);
    std::vector<double> squares(nodes, 0.0);
    std::vector<float> result(nodes, -INFINITY);
    for (size_t i = first; i <= last; ++i) {
        const ViewFrame& frame = mFrames[i];
        for (size_t n = 0; n < nodes; ++n) {
            double value = frame.node(n);
            if (statistic == Statistic::kMax) {
                result[n] = std::max(result[n], static_cast<float>(value));
            } else {
                sum[n] += value;
                // Sums and squares suffice for the deviation in one pass: values 2 and 4 give 20 /
                // 2 - 3 * 3 = 1, whose root is 1.
                squares[n] += value * value;
            }
        }
    }
    if (statistic == Statistic::kMax) return result;
    const double count = static_cast<double>(last - first + 1);
    for (size_t n = 0; n < nodes; ++n) {
        double mean = sum[n] / count;
        if (statistic == Statistic::kMean) {
            result[n] = static_cast<float>(mean);
        } else {
            // Population deviation; clamp the rounding below zero of a constant node.
            result[n] =
                    static_cast<float>(std::sqrt(std::max(0.0, squares[n] / count - mean * mean)));
        }
    }
    return result;
}

std::vector<int32_t> Recording::nodeSeries(size_t node) const {
    std::vector<int32_t> series;
    if (node >= static_cast<size_t>(rows()) * columns()) return series;
    series.reserve(mFrames.size());
    for (const ViewFrame& frame : mFrames) series.push_back(frame.node(node));
    return series;
}

}  // namespace viewer
}  // namespace panelsquire
