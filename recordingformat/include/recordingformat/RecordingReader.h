/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reads recording files: walks one packet by packet, decodes every frame, sums a recording
 * up. A rolling log's segments read as one recording when given together, oldest first
 * (groupRecordings puts names in that order). Unknown packet types are handed on (or
 * skipped) by their length, as any reader of the format should. A packet longer than its
 * type's maximum (Layout.h; a frame: what the metadata says a frame is) or than what is left
 * of the file breaks the framing; no more than that one packet and one read step (1 MiB) are
 * ever held, and a visitor sees each packet in place, as read. Results are 0 or
 * a negative errno: -EBADMSG when the framing is broken, the file's own error otherwise.
 */

#ifndef RECORDINGFORMAT_RECORDINGREADER_H
#define RECORDINGFORMAT_RECORDINGREADER_H

#include <recordingformat/Annotations.h>
#include <recordingformat/Packets.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recordingformat {

// Where a walk found the framing broken, and how.
struct WalkProblem {
    std::string file;
    uint64_t offset = 0;  // of the packet that broke it
    std::string what;
};

using PacketVisitor = std::function<bool(uint32_t type, const uint8_t* packet, size_t length)>;
using FrameVisitor = std::function<bool(const Frame& frame)>;

// Calls visit for each packet in order; visit answers false to stop (which answers 0).
// -EBADMSG for a length shorter than the header or above its bound, a non-zero second word,
// a packet cut short.
int walkRecording(const std::string& path, const PacketVisitor& visit,
                  WalkProblem* problem = nullptr);

// Calls visit with every well-formed frame of the segments in order, until it answers false.
int readFrames(const std::vector<std::string>& segments, const FrameVisitor& visit,
               WalkProblem* problem = nullptr);

// A frame with what was written beside it: the markers before it and its truth after it.
struct AnnotatedFrame {
    Frame frame;
    bool hasTruth = false;  // frames of a real device have none
    Truth truth;
    std::vector<Marker> markers;
};
using AnnotatedFrameVisitor = std::function<bool(const AnnotatedFrame& frame)>;

// As readFrames, each frame with its annotations. A truth packet counts only right after the
// frame whose number it names; markers go with the next frame of the same file (a marker
// with no frame after it is still answered, with an empty frame, at the file's end).
int readAnnotatedFrames(const std::vector<std::string>& segments,
                        const AnnotatedFrameVisitor& visit, WalkProblem* problem = nullptr);

struct RecordingSummary {
    static constexpr size_t kKeptChanges = 8;

    uint64_t bytes = 0;                  // walked, of all files
    std::vector<uint8_t> configuration;  // the first packet, when it is one
    bool hasConfiguration = false;       // ... and it decoded
    ConfigurationPacket configurationFields;
    bool configurationVaries = false;  // a later segment's head differs from the first
    uint64_t packets = 0;
    uint64_t frames = 0;
    uint64_t unknownPackets = 0;
    uint64_t truthPackets = 0;
    uint64_t statePackets = 0;  // the touch pipeline's state, where a re-run can start
    std::vector<Marker> markers;  // in file order
    size_t frameSize = 0;         // of the first frame
    bool frameSizesVary = false;  // a frame of another size came later
    FrameHeader firstHeader;      // shape and data kind of the first frame
    bool kindVaries = false;
    uint64_t firstFrame = 0;  // frame numbers
    uint64_t lastFrame = 0;
    uint64_t firstTimestampNs = 0;
    uint64_t lastTimestampNs = 0;
    uint64_t gaps = 0;             // places where the numbering jumps
    uint64_t missingFrames = 0;    // frames missing in those gaps
    uint64_t droppedReported = 0;  // what the frames' drop counts account for between them
    uint32_t lastDropped = 0;      // the last frame's cumulative drop count
    uint64_t checksumChanges = 0;  // frames whose configuration checksum differs from the last
    std::vector<uint64_t> checksumChangeFrames;  // the numbers of the first kKeptChanges of them
    FrameHeader lastHeader;
    bool hasEnd = false;
    bool endIsLast = false;  // nothing follows the end packet
    EndCounts end;
    WalkProblem problem;  // what broke the framing, when a result was -EBADMSG
};

int summarizeRecording(const std::string& path, RecordingSummary* summary);
int summarizeRecording(const std::vector<std::string>& segments, RecordingSummary* summary);

// Frames per second, measured as the frame-number span over the time between the first and
// last frame (gaps do not lower it); 0 with fewer than two frames.
double measuredRateHz(const RecordingSummary& summary);
double durationSeconds(const RecordingSummary& summary);

// "log.rec.000012" is segment 12 of "log.rec"; false for a name without a numbered suffix.
bool splitSegmentName(const std::string& path, std::string* base, uint64_t* number);
// The paths as recordings: a rolling log's segments together, by number, where its first
// segment stood; every other path on its own, in the order given.
std::vector<std::vector<std::string>> groupRecordings(const std::vector<std::string>& paths);
// The paths, where one names no file but is a rolling log's name ("roll.rec", whose segments
// are "roll.rec.000001"...): that one's segments in its place. The rest as given.
std::vector<std::string> withRollingLogSegments(const std::vector<std::string>& paths);

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_RECORDINGREADER_H
