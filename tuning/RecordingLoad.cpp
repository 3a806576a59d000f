/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording read whole into memory: its frames, the truth and markers beside them, and the
 * configuration and pipeline state at the head of each file.
 */

#include <recordingformat/Annotations.h>
#include <recordingformat/Layout.h>
#include <recordingformat/RecordingReader.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "PipelineAdapter.h"
#include "tuning/TuningAnalysis.h"

namespace tuning {

namespace {

using recordingformat::Frame;

// A truth packet follows the frame it belongs to.
void addTruth(const uint8_t* packet, size_t length, Recording* out) {
    recordingformat::Truth truth;
    if (!recordingformat::decodeTruth(packet, length, &truth)) return;
    // Compares with the last frame kept. When the frame before this packet was skipped as
    // undecodable, the numbers normally differ and its truth is dropped rather than put on the
    // wrong frame.
    if (out->frames.empty() || out->frames.back().header.number != truth.frameNumber) return;
    out->hasTruth = true;
    std::vector<TruthTouch>& touches = out->truth.back();
    // Positions are fixed-point with 8 fractional bits, so a stored 640 becomes 2.5 nodes. The
    // strength is taken over unscaled.
    for (const recordingformat::TruthContact& c : truth.contacts) {
        touches.push_back({c.id, c.x / 256.0, c.y / 256.0, double(c.strength),
                           static_cast<TruthKind>(c.kind)});
    }
}

std::string brokenAt(const recordingformat::WalkProblem& problem) {
    return problem.what + " at byte " + std::to_string(problem.offset) + " of " + problem.file;
}

}  // namespace

// Walks the files of one recording in order and sorts their packets into a single frame sequence.
// Everything is gathered locally, so the caller's recording is untouched on failure.
bool loadRecording(const std::vector<std::string>& files, Recording* recording, std::string* why) {
    const auto grouped = recordingformat::groupRecordings(files);
    if (grouped.size() != 1) {
        *why = "give one recording (a file, or the segments of one rolling log)";
        return false;
    }
    Recording out;
    out.files = grouped.front();
    for (const std::string& file : out.files) {
        // The index the file's first frame will get. This list and the head states grow by one per
        // file, which lets later code index both by file.
        out.fileFirstFrame.push_back(out.frames.size());
        out.pipelineStates.emplace_back();
        bool atHead = true;
        bool shapeChanged = false;
        recordingformat::WalkProblem problem;
        const int result = recordingformat::walkRecording(
                file,
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    // Only configuration packets before a file's first frame are considered, and
                    // the first one that decodes with a non-empty parameter block serves the whole
                    // recording; those of later segments are passed over.
                    if (type == recordingformat::kTypeConfiguration && atHead) {
                        recordingformat::ConfigurationPacket config;
                        if (out.parameterBlock.empty() &&
                            recordingformat::decodeConfigurationPacket(packet, length, &config)) {
                            out.parameterBlock = config.parameters;
                            if (config.hasMetadata) out.reportRateHz = config.decoded.reportRateHz;
                        }
                        return true;
                    }
                    if (type == recordingformat::kTypePipelineState) {
                        // The state at the head is kept per file as well as in the full list,
                        // because canRerun asks for one in every file. A further one before the
                        // first frame replaces it.
                        if (atHead) out.pipelineStates.back().assign(packet, packet + length);
                        // The current frame count is the index of the next frame, which is the one
                        // this state applies to in a replay.
                        out.states.push_back({out.frames.size(), {packet, packet + length}});
                        return true;
                    }
                    if (type == recordingformat::kTypeFrame) {
                        // Cleared before decoding, so that a frame that cannot be read still ends
                        // the head of the file.
                        atHead = false;
                        Frame frame;
                        if (!recordingformat::decodeFrame(packet, length, &frame)) return true;
                        // The first readable frame of the whole recording sets the shape, and
                        // later frames, also those of further files, are held to its rows and
                        // columns. Node arrays can then be indexed alike across all frames.
                        if (out.frames.empty()) {
                            out.rows = frame.header.rows;
                            out.columns = frame.header.columns;
                            out.kind = frame.header.kind;
                            out.nodesSigned = frame.header.nodesSigned;
                        } else if (frame.header.rows != out.rows ||
                                   frame.header.columns != out.columns) {
                            // Carries the reason out of the callback, since the message is made
                            // only after the walk has returned.
                            shapeChanged = true;
                            return false;
                        }
                        out.frames.push_back(std::move(frame));
                        // Truth stays parallel to the frames: each frame gets an entry, which
                        // remains empty unless addTruth fills it.
                        out.truth.emplace_back();
                        return true;
                    }
                    if (type == recordingformat::kTypeTruth) {
                        addTruth(packet, length, &out);
                        return true;
                    }
                    if (type == recordingformat::kTypeMarker) {
                        recordingformat::Marker marker;
                        if (recordingformat::decodeMarker(packet, length, &marker)) {
                            out.markers.push_back({marker.frameNumber, marker.text});
                        }
                        return true;
                    }
                    // Other packet types leave the head open; only an end packet closes it here.
                    atHead = atHead && type != recordingformat::kTypeEnd;
                    return true;
                },
                &problem);
        // For this code the walk's problem record gives the position; other negative results are
        // plain errno values and are put into words by strerror.
        if (result == -EBADMSG) {
            *why = brokenAt(problem);
            return false;
        }
        if (result < 0) {
            *why = file + ": " + strerror(-result);
            return false;
        }
        if (shapeChanged) {
            *why = file + ": the panel's shape changes part-way";
            return false;
        }
    }
    if (out.frames.empty()) {
        *why = out.files.front() + " holds no frame";
        return false;
    }
    // The result is deliberately not fatal: without a readable block the parameters stay empty and
    // the frames can still be analysed, while canRerun refuses such a recording.
    detail::nameParameters(out.parameterBlock, &out.parameters);
    *recording = std::move(out);
    return true;
}

bool nameParameterBlock(const std::vector<uint8_t>& block, Parameters* parameters) {
    return detail::nameParameters(block, parameters);
}

}  // namespace tuning
