/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "viewer/FrameReading.h"

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/Packets.h>
#include <recordingformat/RecordingReader.h>
#include <recordingformat/SharedRing.h>

#include <cstring>

namespace panelsquire {
namespace viewer {

namespace {

// Turns recording files and the live ring into the viewer's own types, leaving the parsing to the
// format library. readRecording() first summarizes the segments, for the rate and the number of
// frames, then walks them one by one and passes frame packets through decodeViewFrame(). The live
// path is separate: LiveRingFollower waits on the ring and hands out packet bytes undecoded.
// Failed reads come back as negative errno values, which describe() puts into words, with the byte
// offset where a broken packet is described.
std::string describe(int result, const recordingformat::WalkProblem& problem) {
    if (result == -EBADMSG && !problem.what.empty()) {
        return problem.what + " at byte " + std::to_string(problem.offset);
    }
    return strerror(-result);
}

}  // namespace

// Straight from the packet: the nodes stay the 16 bits the file holds.
bool decodeViewFrame(const uint8_t* packet, size_t length, ViewFrame* frame) {
    recordingformat::FrameHeader header;
    // A refused packet returns before anything is written, so *frame keeps its former contents.
    if (!recordingformat::decodeFrameHeader(packet, length, &header)) return false;
    frame->number = header.number;
    frame->timestampNs = header.timestampNs;
    frame->droppedBefore = header.droppedBefore;
    frame->rows = header.rows;
    frame->columns = header.columns;
    frame->kind = static_cast<uint8_t>(header.kind);
    frame->nodesSigned = header.nodesSigned;
    frame->configChecksum = header.configChecksum;
    // Widened before the multiplication, so that the product is computed as size_t.
    const size_t count = size_t(header.rows) * header.columns;
    frame->nodes.resize(count);
    const uint8_t* nodes = packet + recordingformat::kFrameNodesOffset;
    // Node i starts 2 * i bytes into the nodes: with 16 rows and 32 columns there are 512, the
    // last at byte 1022. The loop has no bounds test of its own and relies on decodeFrameHeader()
    // having accepted this length.
    for (size_t i = 0; i < count; ++i) frame->nodes[i] = recordingformat::getLe16(nodes + 2 * i);
    std::vector<recordingformat::TouchSlot> slots;
    recordingformat::decodeTouchSlots(packet, header, &slots);
    // Cleared because the caller may pass the same frame again, as readRecording() does; touches
    // would otherwise pile up.
    frame->touches.clear();
    for (const recordingformat::TouchSlot& slot : slots) {
        frame->touches.push_back({slot.id, slot.x, slot.y, slot.strength});
    }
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
    // A summary can succeed without a single frame; the packet count then picks the message.
    if (summary.frames == 0) {
        *error = summary.packets == 0 ? "empty, or not a recording" : "holds no frame";
        return false;
    }
    contents->rateHz = recordingformat::measuredRateHz(summary);
    // The measured rate wins. Only when it is zero or less does the rate stated in the metadata,
    // if there is any, take its place.
    if (contents->rateHz <= 0 && summary.configurationFields.hasMetadata) {
        contents->rateHz = summary.configurationFields.decoded.reportRateHz;
    }
    contents->hasEnd = summary.hasEnd;
    contents->checksumChanges = summary.checksumChanges > 0;
    contents->frames.clear();
    contents->frames.reserve(summary.frames);
    recordingformat::WalkProblem problem;
    for (const std::string& path : segments) {
        ViewFrame frame;
        result = recordingformat::walkRecording(
                path,
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    if (type == recordingformat::kTypeFrame &&
                        decodeViewFrame(packet, length, &frame)) {
                        // Moving hands the node and touch buffers over without a copy. The emptied
                        // frame can be used again, since decodeViewFrame() sets every field anew.
                        contents->frames.push_back(std::move(frame));
                    }
                    return true;
                },
                &problem);
        // On this failure *contents still holds the frames read so far; only a true result means
        // every segment was walked.
        if (result != 0) {
            *error = describe(result, problem);
            return false;
        }
    }
    // The count may have changed while the file grew: keep no room beyond the frames.
    contents->frames.shrink_to_fit();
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

// Defined here so that the header needs nothing from the format library. Both members look at the
// same region: the reader counts, waits and wakes, the follower hands out packets.
struct LiveRingFollower::State {
    explicit State(const void* region) : reader(region), follower(region) {}
    recordingformat::SharedRingReader reader;
    recordingformat::SharedRingFollower follower;
};

LiveRingFollower::LiveRingFollower(const void* region) : mState(std::make_unique<State>(region)) {}

// Defaulted here, where State is complete: unique_ptr cannot delete a type that is only declared.
LiveRingFollower::~LiveRingFollower() = default;

uint64_t LiveRingFollower::published() const {
    return mState->reader.published();
}

uint64_t LiveRingFollower::waitPublished(uint64_t seen) const {
    // The -1 sets no time limit, so a thread that must end needs wakeWaiters() to get out of here.
    return mState->reader.waitPublished(seen, -1);
}

void LiveRingFollower::wakeWaiters(const void* region) {
    // A temporary reader is enough, as the wake goes through the region: the caller needs no
    // access to the waiting follower.
    recordingformat::SharedRingReader(region).wake();
}

bool LiveRingFollower::newest(std::vector<uint8_t>* packet) {
    // Every nonzero result counts as no frame, whatever its cause.
    return mState->follower.newest(packet) == 0;
}

bool dataKindFromName(const std::string& name, uint8_t* kind) {
    recordingformat::DataKind parsed;
    // An unknown name leaves *kind as it was.
    if (!recordingformat::parseDataKind(name, &parsed)) return false;
    *kind = static_cast<uint8_t>(parsed);
    return true;
}

const char* dataKindName(uint8_t kind) {
    return recordingformat::dataKindName(static_cast<recordingformat::DataKind>(kind));
}

}  // namespace viewer
}  // namespace panelsquire
