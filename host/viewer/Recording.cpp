/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/Recording.h"

#include <algorithm>
#include <cmath>

namespace panelsquire {
namespace viewer {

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
    uint32_t metadataRate = 0;
    for (const std::string& path : paths) {
        RecordingFile file;
        if (!readRecordingFile(path, &file, error)) {
            *error = path + ": " + *error;
            return false;
        }
        if (mPaths.front() == path && file.hasConfiguration) {
            mParameterBlock = file.parameterBlock;
            metadataRate = file.metadataReportRateHz;
        }
        mHasEnd = file.hasEnd;
        for (ViewFrame& frame : file.frames) {
            if (!mFrames.empty()) {
                const ViewFrame& previous = mFrames.back();
                if (frame.rows != previous.rows || frame.columns != previous.columns) {
                    *error = path + ": the panel's shape changes at frame " +
                             std::to_string(frame.number);
                    return false;
                }
                if (frame.configChecksum != previous.configChecksum) mChecksumChanges = true;
                if (frame.number > previous.number + 1) {
                    Gap gap;
                    gap.index = mFrames.size();
                    gap.missing = frame.number - previous.number - 1;
                    // Drop counts are per file: a new segment starts its own.
                    gap.dropped = frame.droppedBefore >= previous.droppedBefore
                                          ? frame.droppedBefore - previous.droppedBefore
                                          : frame.droppedBefore;
                    mGaps.push_back(gap);
                }
            }
            mFrames.push_back(std::move(frame));
        }
    }
    if (mFrames.empty()) {
        *error = name + ": holds no frame";
        return false;
    }
    const ViewFrame& first = mFrames.front();
    const ViewFrame& last = mFrames.back();
    if (last.timestampNs > first.timestampNs && last.number > first.number) {
        mRateHz = static_cast<double>(last.number - first.number) * 1e9 /
                  static_cast<double>(last.timestampNs - first.timestampNs);
    } else {
        mRateHz = metadataRate;
    }
    return true;
}

double Recording::durationSeconds() const {
    return static_cast<double>(mFrames.back().timestampNs - mFrames.front().timestampNs) / 1e9;
}

std::vector<float> Recording::statistic(Statistic statistic, size_t first, size_t last) const {
    last = std::min(last, mFrames.size() - 1);
    first = std::min(first, last);
    const size_t nodes = static_cast<size_t>(rows()) * columns();
    std::vector<double> sum(nodes, 0.0);
    std::vector<double> squares(nodes, 0.0);
    std::vector<float> result(nodes, -INFINITY);
    for (size_t i = first; i <= last; ++i) {
        const std::vector<int32_t>& values = mFrames[i].nodes;
        for (size_t n = 0; n < nodes; ++n) {
            double value = values[n];
            if (statistic == Statistic::kMax) {
                result[n] = std::max(result[n], static_cast<float>(value));
            } else {
                sum[n] += value;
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
            result[n] = static_cast<float>(std::sqrt(std::max(0.0, squares[n] / count - mean * mean)));
        }
    }
    return result;
}

std::vector<int32_t> Recording::nodeSeries(size_t node) const {
    std::vector<int32_t> series;
    if (node >= static_cast<size_t>(rows()) * columns()) return series;
    series.reserve(mFrames.size());
    for (const ViewFrame& frame : mFrames) series.push_back(frame.nodes[node]);
    return series;
}

}  // namespace viewer
}  // namespace panelsquire
