/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Re-runs a recording's raw frames through the touch pipeline, offline. The pipeline starts
 * over at every pipeline-state packet (from the state it holds, so a rolling log's segments
 * and every file re-run from where they began); a recording without such packets (older
 * writers) starts from a fresh pipeline at its first frame. The configuration is the
 * recording's own: the block a state packet carries, else the configuration packet's; or the
 * one the caller gives in its place, which must have the recording's shape.
 */

#ifndef TOUCHPIPELINE_RERUN_H
#define TOUCHPIPELINE_RERUN_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>
#include <touchpipeline/TouchPipeline.h>

namespace touchpipeline {

// Called for each raw frame with what the recording holds and what the re-run gave; answers
// false to stop.
using RerunVisitor =
        std::function<bool(const recordingformat::Frame& recorded, const FrameResult& rerun)>;

struct RerunSummary {
    uint64_t frames = 0;         // re-run
    uint64_t skippedFrames = 0;  // not raw, or of another shape than the configuration
    uint64_t statePackets = 0;   // the pipeline started over from
    uint64_t badStatePackets = 0;
};

// 0; -ENODATA when a raw frame comes before any configuration can be had (no sound
// configuration packet or state block, and none given); -EINVAL when `config` is given and
// unsound; the reader's codes otherwise.
int rerunRecording(const std::vector<std::string>& segments, const RerunVisitor& visit,
                   const PipelineConfig* config = nullptr, RerunSummary* summary = nullptr,
                   recordingformat::WalkProblem* problem = nullptr);

}  // namespace touchpipeline

#endif  // TOUCHPIPELINE_RERUN_H
