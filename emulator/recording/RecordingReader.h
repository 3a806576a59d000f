/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Walks a recording file packet by packet, for tests and tools. Unknown packet types are
 * handed on (or skipped) by their length, as any reader of the format should.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_RECORDINGREADER_H
#define GLINTPAD_EMULATOR_RECORDING_RECORDINGREADER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emulator/recording/RecordingOutput.h"

namespace glintPad {
namespace emulator {

struct FrameHeader {
    uint64_t number = 0;
    uint64_t timestampNs = 0;
    uint32_t droppedBefore = 0;
    uint16_t rows = 0;
    uint16_t columns = 0;
    uint16_t touchCount = 0;
    uint32_t configChecksum = 0;
};

// False unless packet is a well-formed frame packet.
bool decodeFrameHeader(const uint8_t* packet, size_t length, FrameHeader* header);

// Calls visit(type, packet, length) for each packet in order; visit answers false to stop.
// 0 at the end of the file, -EBADMSG when the framing is broken (a length shorter than the
// header, a non-zero second word, a packet cut short), or a negative errno of the file.
int walkRecording(const std::string& path,
                  const std::function<bool(uint32_t, const uint8_t*, size_t)>& visit);

struct RecordingSummary {
    std::vector<uint8_t> configuration;  // the first packet, when it is one
    uint64_t packets = 0;
    uint64_t frames = 0;
    uint64_t unknownPackets = 0;
    size_t frameSize = 0;         // of the first frame
    bool frameSizesVary = false;  // a frame of another size came later
    uint64_t firstFrame = 0;      // frame numbers
    uint64_t lastFrame = 0;
    uint64_t missingFrames = 0;    // gaps in the numbering
    uint64_t droppedReported = 0;  // what the frames' drop counts account for between them
    std::vector<uint8_t> lastFramePacket;
    bool hasEnd = false;
    RecordingTally end;
};

int summarizeRecording(const std::string& path, RecordingSummary* summary);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_RECORDINGREADER_H
