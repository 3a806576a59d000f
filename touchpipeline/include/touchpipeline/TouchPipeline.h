/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The touch pipeline: raw frames in, baseline, delta and tracked touches out. The emulated
 * controller runs it on every frame it produces, and offline tools re-run recordings through
 * the very same code. Per frame, in order:
 *
 *   calibration  while one runs (the first frames, or after calibrate()), the baseline is the
 *                mean of the frames seen so far and no touch is reported;
 *   delta        raw minus the baseline the frame is measured against;
 *   blobs        8-connected nodes whose delta reaches releaseThreshold, with their area; a
 *                blob's peaks are its local maxima (a node above its earlier neighbours and not
 *                below its later ones, row by row);
 *   palm         a blob whose area reaches palmRejectionArea (0: never) for each of its peaks
 *                gives no touch: one finger is judged by its own area, and fingers side by
 *                side, whose blobs merge, are not taken for a palm;
 *   edge         a peak within edgeRejectNodes of an edge gives no touch;
 *   hysteresis   a peak continues a held touch within kMatchDistance (nearest pairs first);
 *                any other peak is a new touch only when it reaches touchThreshold, so a held
 *                touch lasts until its peak falls below releaseThreshold;
 *   maxTouches   the strongest are kept (ties: the earlier peak, row by row);
 *   position     the delta-weighted centroid of the 3x3 nodes around the peak, in 1/256 node;
 *   ids          a continued touch keeps its id, a new one takes the next id, which counts up
 *                so that an id just lifted is not given again at once;
 *   baseline     every node moves baselineFilterWeight/256 of the way to its raw count, except
 *                while its delta reaches releaseThreshold: a touch, held or not, does not fade
 *                into the baseline.
 *
 * Integer arithmetic throughout: the same frames, configuration and starting state give the
 * same results bit for bit on any machine. One pipeline is used by one thread at a time;
 * process() allocates nothing once the pipeline is built.
 */

#ifndef TOUCHPIPELINE_TOUCHPIPELINE_H
#define TOUCHPIPELINE_TOUCHPIPELINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <recordingformat/Packets.h>
#include <touchpipeline/PipelineConfig.h>
#include <touchpipeline/PipelineState.h>

namespace touchpipeline {

// How far a touch may move between two frames and keep its id: 4 nodes, in 1/256 node.
constexpr int32_t kMatchDistance = 4 * 256;

// What one frame gave.
struct FrameResult {
    std::array<recordingformat::TouchSlot, kMaxTouches> touches{};
    uint16_t touchCount = 0;      // in slot order, by id
    uint16_t palmRejections = 0;  // blobs rejected as palms
    uint16_t edgeRejections = 0;  // peaks rejected at the edges
    bool calibrating = false;     // the frame went into a calibration: no touches
};

class TouchPipeline {
  public:
    // Starts from initialState() of the configuration's shape. Check the configuration with
    // checkPipelineConfig() first: an unsound one runs as its nearest sound neighbour.
    explicit TouchPipeline(const PipelineConfig& config);
    // Starts from a state, as a recording's state packet gave it: -EINVAL through valid() when
    // its shape is not the configuration's.
    TouchPipeline(const PipelineConfig& config, const PipelineState& state);

    TouchPipeline(const TouchPipeline&) = default;
    TouchPipeline& operator=(const TouchPipeline&) = default;

    // False when a given state did not fit the configuration; such a pipeline refuses frames.
    bool valid() const { return mValid; }
    const PipelineConfig& config() const { return mConfig; }

    // New parameters, on with the state there is: -EINVAL for an unsound configuration or
    // another shape (a new shape needs a new pipeline), and nothing changes.
    int setConfig(const PipelineConfig& config);

    // One raw frame of rows x columns nodes, row by row: 0, or -EINVAL for another count of
    // nodes (or an invalid pipeline), and nothing changes.
    int process(const uint16_t* raw, size_t nodes, FrameResult* result);
    // The same for a decoded frame; -EINVAL for another shape or a frame that is not raw.
    int process(const recordingformat::Frame& frame, FrameResult* result);

    // Starts a calibration: the next kCalibrationFrames frames seed a new baseline, and the
    // touches held are let go.
    void calibrate();

    // The state between frames: what the next frame starts from.
    const PipelineState& state() const { return mState; }
    // -EINVAL for a state of another shape (or a baseline of the wrong size), and nothing
    // changes.
    int setState(const PipelineState& state);

    // Of the last frame processed (zeros before the first): the baseline it was measured
    // against, in counts, and raw minus that baseline, node by node.
    const std::vector<int32_t>& baseline() const { return mFrameBaseline; }
    const std::vector<int32_t>& delta() const { return mDelta; }

  private:
    struct Cell {
        uint16_t row;
        uint16_t column;
    };
    struct Peak {
        uint32_t node;
        int32_t strength;
        Cell cell;
        int32_t x;  // 1/256 node
        int32_t y;
    };
    struct Pair {
        int64_t distance;  // squared, in (1/256 node)^2
        uint32_t held;
        uint32_t peak;
    };

    void seedBaseline(const uint16_t* raw);
    // Frame baseline and delta, and the baseline followed for the next frame.
    void measure(const uint16_t* raw);
    int32_t blobFloor() const;
    void findBlobs();
    void findPeaks(FrameResult* result);
    void track(FrameResult* result);
    void centroid(Cell peak, int32_t* x, int32_t* y) const;
    uint16_t takeId(const std::array<bool, kMaxTouches>& kept);

    PipelineConfig mConfig;
    PipelineState mState;
    bool mValid = true;

    // Scratch of one frame, sized once.
    std::vector<int32_t> mFrameBaseline;
    std::vector<int32_t> mDelta;
    std::vector<int32_t> mLabel;       // blob of each node above the floor, -1 elsewhere
    std::vector<uint8_t> mReaches;     // per run of nodes: does a delta reach the floor
    std::vector<Cell> mMembers;        // the nodes with a label, blob by blob
    std::vector<uint32_t> mArea;       // of each blob
    std::vector<uint32_t> mPeakCount;  // of each blob
    std::vector<Peak> mPeaks;  // the frame's candidates, strongest first
    std::vector<Pair> mPairs;
    std::vector<uint16_t> mRaw;  // a decoded frame's nodes
};

}  // namespace touchpipeline

#endif  // TOUCHPIPELINE_TOUCHPIPELINE_H
