/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Synthetic raw frames for the touch pipeline's tests: a panel of fixed per-node offsets with
 * Gaussian blobs on top, drawn exactly (no noise unless asked for), so that each case shows
 * one parameter's effect.
 */

#ifndef TESTS_TOUCHPIPELINE_PIPELINEFIXTURE_H
#define TESTS_TOUCHPIPELINE_PIPELINEFIXTURE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <touchpipeline/TouchPipeline.h>

namespace touchpipeline {

struct Blob {
    double x;  // column
    double y;  // row
    double strength;
    double sigma = 0.8;
};

class SyntheticPanel {
  public:
    SyntheticPanel(uint16_t rows, uint16_t columns) : mRows(rows), mColumns(columns) {
        for (size_t i = 0; i < size_t(rows) * columns; ++i) {
            mOffsets.push_back(static_cast<int32_t>(3000 + (i * 37) % 400));
        }
    }

    uint16_t rows() const { return mRows; }
    uint16_t columns() const { return mColumns; }
    void shiftOffsets(int32_t by) {
        for (int32_t& o : mOffsets) o += by;
    }

    // One raw frame with the blobs on the offsets; noise, when given, is a fixed +-amplitude
    // pattern that changes from frame to frame.
    std::vector<uint16_t> frame(const std::vector<Blob>& blobs, int32_t noise = 0) {
        ++mFrame;
        std::vector<uint16_t> raw(mOffsets.size());
        for (size_t r = 0; r < mRows; ++r) {
            for (size_t c = 0; c < mColumns; ++c) {
                const size_t i = r * mColumns + c;
                double value = mOffsets[i];
                for (const Blob& b : blobs) {
                    const double dx = double(c) - b.x;
                    const double dy = double(r) - b.y;
                    value += b.strength * std::exp(-(dx * dx + dy * dy) / (2 * b.sigma * b.sigma));
                }
                if (noise != 0) {
                    const uint64_t h = (i * 2654435761u) ^ (mFrame * 40503u);
                    value += int32_t(h % uint64_t(2 * noise + 1)) - noise;
                }
                raw[i] = static_cast<uint16_t>(std::clamp(std::lround(value), 0l, 65535l));
            }
        }
        return raw;
    }

  private:
    uint16_t mRows;
    uint16_t mColumns;
    std::vector<int32_t> mOffsets;
    uint64_t mFrame = 0;
};

inline PipelineConfig configFor(const SyntheticPanel& panel) {
    PipelineConfig c;
    c.rows = panel.rows();
    c.columns = panel.columns();
    return c;
}

// Runs frames until the calibration a fresh pipeline starts with is over.
inline void settle(TouchPipeline* pipeline, SyntheticPanel* panel) {
    FrameResult result;
    while (pipeline->state().calibrationFramesLeft > 0) {
        const std::vector<uint16_t> raw = panel->frame({});
        pipeline->process(raw.data(), raw.size(), &result);
    }
}

inline FrameResult step(TouchPipeline* pipeline, SyntheticPanel* panel,
                        const std::vector<Blob>& blobs, int32_t noise = 0) {
    FrameResult result;
    const std::vector<uint16_t> raw = panel->frame(blobs, noise);
    pipeline->process(raw.data(), raw.size(), &result);
    return result;
}

}  // namespace touchpipeline

#endif  // TESTS_TOUCHPIPELINE_PIPELINEFIXTURE_H
