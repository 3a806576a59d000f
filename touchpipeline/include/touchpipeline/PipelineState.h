/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Everything the touch pipeline carries from one frame to the next, so that a re-run can start
 * where a recording started: the baseline, whether a calibration is still seeding it, the
 * touches held down and the next id to give. The state is plain data; the pipeline-state packet
 * (type 0xA003) carries it in a recording, in front of the frame it precedes
 * (docs/recording-format.md lays it out).
 */

#ifndef TOUCHPIPELINE_PIPELINESTATE_H
#define TOUCHPIPELINE_PIPELINESTATE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include <recordingformat/Packets.h>

namespace touchpipeline {

// A calibration seeds the baseline with the mean of this many frames; no touch is reported
// while it runs.
constexpr uint16_t kCalibrationFrames = 8;

struct PipelineState {
    uint16_t rows = 0;
    uint16_t columns = 0;
    // Per node, row by row, in 1/256 counts so that slow weights still move it.
    std::vector<int32_t> baseline;
    // Frames the running calibration still takes; kCalibrationFrames for a fresh pipeline.
    uint16_t calibrationFramesLeft = kCalibrationFrames;
    uint16_t nextId = 1;  // ids count up, skip 0 and the ids held, and wrap
    // The touches of the last frame, as reported (slot order, at most kMaxTouches).
    std::vector<recordingformat::TouchSlot> touches;

    bool operator==(const PipelineState& other) const;
    bool operator!=(const PipelineState& other) const { return !(*this == other); }
};

// A fresh state for a panel: a zero baseline that the first frames seed.
PipelineState initialState(uint16_t rows, uint16_t columns);

// The packet in front of frame `frameNumber`, with the configuration block the pipeline ran
// with (empty when it had none; any other size than the block's is left out as well).
struct StatePacketFields {
    uint64_t frameNumber = 0;
    PipelineState state;
    std::vector<uint8_t> configBlock;
};

size_t statePacketSize(uint16_t rows, uint16_t columns, bool withConfigBlock);
// Writes statePacketSize(...) bytes into out.
void encodeStatePacket(const StatePacketFields& fields, uint8_t* out);
// The same from the parts, so that a pipeline's own state need not be copied to be written.
void encodeStatePacket(uint64_t frameNumber, const PipelineState& state,
                       const std::vector<uint8_t>& configBlock, uint8_t* out);
std::vector<uint8_t> encodeStatePacket(const StatePacketFields& fields);
// False unless packet is a well-formed pipeline-state packet: its type, magic, version, shape,
// touch count and length agree, and every held touch has a non-zero id.
bool decodeStatePacket(const uint8_t* packet, size_t length, StatePacketFields* fields);

}  // namespace touchpipeline

#endif  // TOUCHPIPELINE_PIPELINESTATE_H
