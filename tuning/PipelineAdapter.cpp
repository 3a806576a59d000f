/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The touch pipeline run over a recording in memory. Parameters go by the names of the
 * controller's table (docs/controller.md), in the order of its configuration block.
 */

#include "PipelineAdapter.h"

#include <recordingformat/LittleEndian.h>
#include <zlib.h>
#include <touchpipeline/PipelineConfig.h>
#include <touchpipeline/PipelineState.h>
#include <touchpipeline/TouchPipeline.h>

namespace tuning {
namespace detail {

namespace {

struct ParameterRange {
    const char* name;
    int64_t min;
    int64_t max;
};

// In the block's order, with the ranges the controller accepts.
constexpr ParameterRange kParameters[touchpipeline::kConfigParameterCount] = {
        {"rows", 4, 64},
        {"columns", 4, 64},
        {"reportRateHz", 30, 480},
        {"touchThreshold", 20, 4000},
        {"releaseThreshold", 10, 4000},
        {"noiseLevel", 0, 1000},
        {"maxTouches", 1, 10},
        {"scanFrequencyKhz", 50, 500},
        {"baselineFilterWeight", 1, 255},
        {"edgeRejectNodes", 0, 4},
        {"palmRejectionArea", 0, 64},
        {"noiseSeed", 0, 4294967295LL},
};

uint32_t valueOf(const Parameters& parameters, const char* name, uint32_t otherwise) {
    auto it = parameters.find(name);
    return it != parameters.end() ? uint32_t(it->second) : otherwise;
}

touchpipeline::PipelineConfig configOf(const Parameters& p) {
    touchpipeline::PipelineConfig c;
    c.rows = valueOf(p, "rows", c.rows);
    c.columns = valueOf(p, "columns", c.columns);
    c.touchThreshold = valueOf(p, "touchThreshold", c.touchThreshold);
    c.releaseThreshold = valueOf(p, "releaseThreshold", c.releaseThreshold);
    c.maxTouches = valueOf(p, "maxTouches", c.maxTouches);
    c.baselineFilterWeight = valueOf(p, "baselineFilterWeight", c.baselineFilterWeight);
    c.edgeRejectNodes = valueOf(p, "edgeRejectNodes", c.edgeRejectNodes);
    c.palmRejectionArea = valueOf(p, "palmRejectionArea", c.palmRejectionArea);
    return c;
}

}  // namespace

bool nameParameters(const std::vector<uint8_t>& block, Parameters* parameters) {
    touchpipeline::PipelineConfig unused;
    if (touchpipeline::decodeConfigBlock(block.data(), block.size(), &unused) != 0) return false;
    Parameters out;
    for (size_t i = 0; i < touchpipeline::kConfigParameterCount; ++i) {
        out[kParameters[i].name] = recordingformat::getLe32(block.data() + 8 + 4 * i);
    }
    *parameters = std::move(out);
    return true;
}

std::vector<uint8_t> encodeParameters(const Parameters& parameters) {
    std::vector<uint8_t> block(touchpipeline::kConfigBlockSize);
    recordingformat::putLe32(block.data(), touchpipeline::kConfigBlockMagic);
    recordingformat::putLe16(block.data() + 4, touchpipeline::kConfigBlockVersion);
    recordingformat::putLe16(block.data() + 6, touchpipeline::kConfigParameterCount);
    for (size_t i = 0; i < touchpipeline::kConfigParameterCount; ++i) {
        auto it = parameters.find(kParameters[i].name);
        if (it == parameters.end()) return {};
        recordingformat::putLe32(block.data() + 8 + 4 * i, uint32_t(it->second));
    }
    const size_t checksumAt = touchpipeline::kConfigBlockSize - 4;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), block.data(), uInt(checksumAt));
    recordingformat::putLe32(block.data() + checksumAt, uint32_t(crc));
    return block;
}

std::vector<uint8_t> restatePacket(const std::vector<uint8_t>& packet,
                                   const std::vector<uint8_t>& block) {
    touchpipeline::StatePacketFields fields;
    if (!touchpipeline::decodeStatePacket(packet.data(), packet.size(), &fields)) return {};
    fields.configBlock = block;
    return touchpipeline::encodeStatePacket(fields);
}

bool checkParameter(const std::string& name, int64_t value, std::string* why) {
    for (const ParameterRange& p : kParameters) {
        if (name != p.name) continue;
        if (value >= p.min && value <= p.max) return true;
        *why = name + " " + std::to_string(value) + " is outside " + std::to_string(p.min) + ".." +
               std::to_string(p.max);
        return false;
    }
    *why = "no parameter " + name;
    return false;
}

bool runPipeline(const Recording& recording, const Parameters& configuration, TouchTrack* touches,
                 std::string* why) {
    const touchpipeline::PipelineConfig config = configOf(configuration);
    if (touchpipeline::checkPipelineConfig(config, why) != 0) return false;
    TouchTrack out(recording.frames.size());
    for (size_t file = 0; file < recording.files.size(); ++file) {
        const std::vector<uint8_t>& packet = recording.pipelineStates[file];
        touchpipeline::StatePacketFields fields;
        if (!touchpipeline::decodeStatePacket(packet.data(), packet.size(), &fields)) {
            *why = recording.files[file] + ": its pipeline state packet does not decode";
            return false;
        }
        touchpipeline::TouchPipeline pipeline(config, fields.state);
        if (!pipeline.valid()) {
            *why = recording.files[file] + ": its pipeline state is of another panel shape";
            return false;
        }
        const size_t first = recording.fileFirstFrame[file];
        const size_t last = file + 1 < recording.files.size() ? recording.fileFirstFrame[file + 1]
                                                              : recording.frames.size();
        touchpipeline::FrameResult result;
        for (size_t f = first; f < last; ++f) {
            if (pipeline.process(recording.frames[f], &result) != 0) {
                *why = "frame " + std::to_string(recording.frames[f].header.number) +
                       " cannot go through the pipeline";
                return false;
            }
            out[f].assign(result.touches.begin(), result.touches.begin() + result.touchCount);
        }
    }
    *touches = std::move(out);
    return true;
}

}  // namespace detail
}  // namespace tuning
