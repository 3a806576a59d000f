/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording opened in the viewer: one file, or a rolling log's segments read as one, in
 * order. It holds every frame in memory so that scrubbing, statistics over a range and one
 * node's values over the whole recording answer without reading the files again. Immutable
 * once loaded, so any number of requests may read it at once.
 */

#ifndef PANELSQUIRE_HOST_VIEWER_RECORDING_H
#define PANELSQUIRE_HOST_VIEWER_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/FrameReading.h"

namespace panelsquire {
namespace viewer {

// Frames missing before frames()[index]: missing by the numbering, and how many of those the
// logger said it dropped.
struct Gap {
    size_t index = 0;
    uint64_t missing = 0;
    uint64_t dropped = 0;
};

enum class Statistic { kMax, kMean, kStddev };

// False for a name other than "max", "mean" or "stddev".
bool statisticFromName(const std::string& name, Statistic* statistic);

class Recording {
  public:
    // Reads the files in the order given (a rolling log's segments oldest first). False,
    // with *error naming the recording and the reason, when a file cannot be read, when
    // there is no frame, or when the frames change panel shape.
    bool load(const std::string& name, const std::vector<std::string>& paths, std::string* error);

    const std::string& name() const { return mName; }
    const std::vector<std::string>& paths() const { return mPaths; }
    const std::vector<ViewFrame>& frames() const { return mFrames; }
    const std::vector<Gap>& gaps() const { return mGaps; }
    uint16_t rows() const { return mFrames.front().rows; }
    uint16_t columns() const { return mFrames.front().columns; }
    // Frames per second as recorded, measured from the frames' numbers and times.
    double rateHz() const { return mRateHz; }
    double durationSeconds() const;
    bool checksumChanges() const { return mChecksumChanges; }
    bool hasEnd() const { return mHasEnd; }

    // One value per node over frames first..last (inclusive, clamped to the recording).
    std::vector<float> statistic(Statistic statistic, size_t first, size_t last) const;
    // The node's value in every frame, in order. Empty for a node outside the panel.
    std::vector<int32_t> nodeSeries(size_t node) const;

  private:
    std::string mName;
    std::vector<std::string> mPaths;
    std::vector<ViewFrame> mFrames;
    std::vector<Gap> mGaps;
    double mRateHz = 0;
    bool mChecksumChanges = false;
    bool mHasEnd = false;
};

}  // namespace viewer
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_VIEWER_RECORDING_H
