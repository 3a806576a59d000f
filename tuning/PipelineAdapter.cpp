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

#include <memory>

namespace tuning {
namespace detail {

namespace {

// Translates between named parameters and the controller's binary configuration block, and replays
// recorded frames through the touch pipeline. One table gives names, order and accepted ranges;
// reading a block, writing one and checking a value all go by it, so its order must match the
// block's layout. A replay walks the frames in order and builds a fresh pipeline at each recorded
// state, so state from before that point does not carry over. Failures come back as false or an
// empty block, and outputs are assigned only on success.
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

// The value is narrowed to 32 bits without a check, so ranges have to be checked beforehand, as
// checkParameter does.
uint32_t valueOf(const Parameters& parameters, const char* name, uint32_t otherwise) {
    auto it = parameters.find(name);
    return it != parameters.end() ? uint32_t(it->second) : otherwise;
}

// Fields without a named value keep the defaults of PipelineConfig. Report rate, scan frequency,
// noise level and noise seed are not passed on, so they have no influence on a replay.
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
    // The decoded configuration is thrown away; the call serves to check the block before its
    // bytes are read directly below.
    if (touchpipeline::decodeConfigBlock(block.data(), block.size(), &unused) != 0) return false;
    Parameters out;
    for (size_t i = 0; i < touchpipeline::kConfigParameterCount; ++i) {
        // The values follow an 8-byte head of magic, version and count, 4 bytes each. The touch
        // threshold is the fourth entry, index 3, so it is read from byte 8 + 4 * 3 = 20.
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
        // A block has no way to mark a value as absent, so one missing name gives up the whole
        // block instead of filling in a default.
        if (it == parameters.end()) return {};
        recordingformat::putLe32(block.data() + 8 + 4 * i, uint32_t(it->second));
    }
    const size_t checksumAt = touchpipeline::kConfigBlockSize - 4;
    // The checksum covers everything before its own 4 bytes, so it has to be computed after the
    // head and the values are written. The inner call with a null buffer only yields zlib's
    // starting value.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), block.data(), uInt(checksumAt));
    recordingformat::putLe32(block.data() + checksumAt, uint32_t(crc));
    return block;
}

std::vector<uint8_t> restatePacket(const std::vector<uint8_t>& packet,
                                   const std::vector<uint8_t>& block) {
    touchpipeline::StatePacketFields fields;
    if (!touchpipeline::decodeStatePacket(packet.data(), packet.size(), &fields)) return {};
    // Only the block is exchanged, and it is not checked here. Encoding the whole packet anew lets
    // its encoder lay the fields out again, whatever the length of the new block.
    fields.configBlock = block;
    return touchpipeline::encodeStatePacket(fields);
}

bool checkParameter(const std::string& name, int64_t value, std::string* why) {
    for (const ParameterRange& p : kParameters) {
        if (name != p.name) continue;
        // Both ends belong to the range: a noiseLevel of 1000 passes and 1001 is refused.
        if (value >= p.min && value <= p.max) return true;
        *why = name + " " + std::to_string(value) + " is outside " + std::to_string(p.min) + ".." +
               std::to_string(p.max);
        return false;
    }
    *why = "no parameter " + name;
    return false;
}

// Gives one list of touches per frame. The caller's track is replaced only when every frame went
// through.
bool runPipeline(const Recording& recording, const Parameters* configuration,
                 TouchTrack* touches, std::string* why) {
    touchpipeline::PipelineConfig given;
    if (configuration != nullptr) {
        given = configOf(*configuration);
        if (touchpipeline::checkPipelineConfig(given, why) != 0) return false;
    }
    const touchpipeline::PipelineConfig recorded = configOf(recording.parameters);
    // The recorded configuration is checked only when it will be used; a given one replaces it
    // throughout, including the blocks inside the state packets.
    if (configuration == nullptr && touchpipeline::checkPipelineConfig(recorded, why) != 0) {
        return false;
    }
    // Where the pipeline starts over: every state packet; a recording built without the list
    // has its files' heads.
    std::vector<Recording::StateAt> heads;
    const std::vector<Recording::StateAt>* states = &recording.states;
    if (states->empty()) {
        for (size_t file = 0; file < recording.files.size(); ++file) {
            // Needs a first frame and a state for each file, in the order of the files.
            heads.push_back({recording.fileFirstFrame[file], recording.pipelineStates[file]});
        }
        states = &heads;
    }
    TouchTrack out(recording.frames.size());
    std::unique_ptr<touchpipeline::TouchPipeline> pipeline;
    size_t next = 0;
    touchpipeline::FrameResult result;
    for (size_t f = 0; f < recording.frames.size(); ++f) {
        const uint64_t number = recording.frames[f].header.number;
        // A state is stored with the index of the frame that follows it, so it is applied before
        // that frame is processed. The index only moves forward, which needs the states in
        // ascending order. Of several states before the same frame the last one counts, but each
        // must decode. A state after the last frame is not looked at.
        for (; next < states->size() && (*states)[next].frame <= f; ++next) {
            const std::vector<uint8_t>& packet = (*states)[next].packet;
            touchpipeline::StatePacketFields fields;
            if (!touchpipeline::decodeStatePacket(packet.data(), packet.size(), &fields)) {
                *why = "the pipeline state before frame " + std::to_string(number) +
                       " does not decode";
                return false;
            }
            // As recorded: the configuration the recording's pipeline ran with from here on.
            touchpipeline::PipelineConfig config = configuration != nullptr ? given : recorded;
            if (configuration == nullptr && !fields.configBlock.empty()) {
                touchpipeline::PipelineConfig block;
                if (touchpipeline::decodeConfigBlock(fields.configBlock.data(),
                                                     fields.configBlock.size(), &block) == 0) {
                    // A block inside the state packet overrides the recording's first
                    // configuration from here on, until the next state. An empty or undecodable
                    // one leaves the recorded configuration in place.
                    config = block;
                }
            }
            pipeline = std::make_unique<touchpipeline::TouchPipeline>(config, fields.state);
            if (!pipeline->valid()) {
                *why = "the pipeline state before frame " + std::to_string(number) +
                       " is of another panel shape";
                return false;
            }
        }
        // Happens when the first state belongs to a later frame, or when there is no state at all.
        if (pipeline == nullptr) {
            *why = "frame " + std::to_string(number) + " comes before any pipeline state";
            return false;
        }
        if (pipeline->process(recording.frames[f], &result) != 0) {
            *why = "frame " + std::to_string(number) + " cannot go through the pipeline";
            return false;
        }
        // Only the first touchCount entries are taken, as the count and not the container says how
        // many touches this frame has.
        out[f].assign(result.touches.begin(), result.touches.begin() + result.touchCount);
    }
    *touches = std::move(out);
    return true;
}

}  // namespace detail
}  // namespace tuning
