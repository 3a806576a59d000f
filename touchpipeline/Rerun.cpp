/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <touchpipeline/Rerun.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <recordingformat/Layout.h>

namespace touchpipeline {

using namespace recordingformat;

// Walks the segments in order and runs their frames through one touch pipeline, handing each
// processed frame and its result to the visitor. The pipeline, the last sound configuration and
// the counts outlive a segment, so baseline and held touches carry into the next one until a state
// packet replaces the pipeline. A configuration must therefore be known before the first frame.
int rerunRecording(const std::vector<std::string>& segments, const RerunVisitor& visit,
                   const PipelineConfig* config, RerunSummary* summary, WalkProblem* problem) {
    if (config != nullptr && checkPipelineConfig(*config) != 0) return -EINVAL;
    RerunSummary counts;
    std::optional<PipelineConfig> recorded;  // the configuration packet's
    std::unique_ptr<TouchPipeline> pipeline;
    Frame frame;
    FrameResult result;
    int failure = 0;
    bool stopped = false;

    auto startFrom = [&](const StatePacketFields& fields) {
        PipelineConfig chosen;
        if (config != nullptr) {
            // A state packet without a block gives size 0, which decoding refuses, so the
            // configuration packet's values step in.
            chosen = *config;
        } else if (decodeConfigBlock(fields.configBlock.data(), fields.configBlock.size(),
                                     &chosen) != 0) {
            if (!recorded) return false;
            chosen = *recorded;
        }
        auto next = std::make_unique<TouchPipeline>(chosen, fields.state);
        // The running pipeline is replaced only once the new one has taken the state; a 16x18
        // state under a 32x18 configuration leaves it going.
        if (!next->valid()) return false;
        pipeline = std::move(next);
        return true;
    };

    for (const std::string& path : segments) {
        const int walked = walkRecording(
                path,
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    if (type == kTypeConfiguration) {
                        ConfigurationPacket fields;
                        PipelineConfig c;
                        if (decodeConfigurationPacket(packet, length, &fields) &&
                            decodeConfigBlock(fields.parameters.data(), fields.parameters.size(),
                                              &c) == 0) {
                            // This does not retune a running pipeline; it serves the first frame
                            // or a later state packet without a usable block.
                            recorded = c;
                        }
                        return true;
                    }
                    if (type == kTypePipelineState) {
                        StatePacketFields fields;
                        if (decodeStatePacket(packet, length, &fields) && startFrom(fields)) {
                            ++counts.statePackets;
                        } else {
                            ++counts.badStatePackets;
                        }
                        return true;
                    }
                    if (type != kTypeFrame || !decodeFrame(packet, length, &frame)) return true;
                    if (pipeline == nullptr) {
                        const PipelineConfig* c = config != nullptr ? config
                                                  : recorded        ? &*recorded
                                                                    : nullptr;
                        if (c == nullptr) {
                            // The callback can only say stop, so the reason is kept here for after
                            // the walk.
                            failure = -ENODATA;
                            return false;
                        }
                        pipeline = std::make_unique<TouchPipeline>(*c);
                    }
                    // A refused frame changes neither baseline nor touches, so the next one
                    // continues from the last good frame.
                    if (pipeline->process(frame, &result) != 0) {
                        ++counts.skippedFrames;
                        return true;
                    }
                    ++counts.frames;
                    stopped = !visit(frame, result);
                    return !stopped;
                },
                problem);
        if (walked != 0) {
            failure = walked;
            break;
        }
        // Without this check a stop would end only the current segment. A visitor's stop still
        // returns 0.
        if (failure != 0 || stopped) break;
    }
    // Partial counts are handed out after a failed walk too.
    if (summary != nullptr) *summary = counts;
    return failure;
}

}  // namespace touchpipeline
