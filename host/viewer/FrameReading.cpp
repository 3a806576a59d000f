/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/FrameReading.h"

#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>
#include <recordingformat/SharedRing.h>

#include <cstring>

namespace panelsquire {
namespace viewer {

namespace {

void convert(const recordingformat::Frame& from, ViewFrame* to) {
    const recordingformat::FrameHeader& header = from.header;
    to->number = header.number;
    to->timestampNs = header.timestampNs;
    to->droppedBefore = header.droppedBefore;
    to->rows = header.rows;
    to->columns = header.columns;
    to->kind = static_cast<uint8_t>(header.kind);
    to->nodesSigned = header.nodesSigned;
    to->configChecksum = header.configChecksum;
    to->nodes = from.nodes;
    to->touches.clear();
    for (const recordingformat::TouchSlot& slot : from.touches) {
        to->touches.push_back({slot.id, slot.x, slot.y, slot.strength});
    }
}

std::string describe(int result, const recordingformat::WalkProblem& problem) {
    if (result == -EBADMSG && !problem.what.empty()) {
        return problem.what + " at byte " + std::to_string(problem.offset);
    }
    return strerror(-result);
}

}  // namespace

bool decodeViewFrame(const uint8_t* packet, size_t length, ViewFrame* frame) {
    recordingformat::Frame decoded;
    if (!recordingformat::decodeFrame(packet, length, &decoded)) return false;
    convert(decoded, frame);
    return true;
}

bool readRecording(const std::vector<std::string>& segments, RecordingContents* contents,
                   std::string* error) {
    recordingformat::RecordingSummary summary;
    int result = recordingformat::summarizeRecording(segments, &summary);
    if (result != 0) {
        *error = describe(result, summary.problem);
        return false;
    }
    if (summary.frames == 0) {
        *error = summary.packets == 0 ? "empty, or not a recording" : "holds no frame";
        return false;
    }
    contents->rateHz = recordingformat::measuredRateHz(summary);
    if (contents->rateHz <= 0 && summary.configurationFields.hasMetadata) {
        contents->rateHz = summary.configurationFields.decoded.reportRateHz;
    }
    contents->hasEnd = summary.hasEnd;
    contents->checksumChanges = summary.checksumChanges > 0;
    contents->frames.clear();
    contents->frames.reserve(summary.frames);
    recordingformat::WalkProblem problem;
    result = recordingformat::readFrames(
            segments,
            [&](const recordingformat::Frame& frame) {
                contents->frames.emplace_back();
                convert(frame, &contents->frames.back());
                return true;
            },
            &problem);
    if (result != 0) {
        *error = describe(result, problem);
        return false;
    }
    return true;
}

std::vector<std::vector<std::string>> groupRecordingPaths(const std::vector<std::string>& paths) {
    return recordingformat::groupRecordings(recordingformat::withRollingLogSegments(paths));
}

std::string recordingName(const std::string& path) {
    std::string base;
    uint64_t number = 0;
    return recordingformat::splitSegmentName(path, &base, &number) ? base : path;
}

struct LiveRingFollower::State {
    explicit State(const void* region) : reader(region), follower(region) {}
    recordingformat::SharedRingReader reader;
    recordingformat::SharedRingFollower follower;
};

LiveRingFollower::LiveRingFollower(const void* region) : mState(std::make_unique<State>(region)) {}

LiveRingFollower::~LiveRingFollower() = default;

uint64_t LiveRingFollower::published() const {
    return mState->reader.published();
}

bool LiveRingFollower::newest(std::vector<uint8_t>* packet) {
    return mState->follower.newest(packet) == 0;
}

bool dataKindFromName(const std::string& name, uint8_t* kind) {
    recordingformat::DataKind parsed;
    if (!recordingformat::parseDataKind(name, &parsed)) return false;
    *kind = static_cast<uint8_t>(parsed);
    return true;
}

const char* dataKindName(uint8_t kind) {
    return recordingformat::dataKindName(static_cast<recordingformat::DataKind>(kind));
}

}  // namespace viewer
}  // namespace panelsquire
