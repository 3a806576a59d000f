/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "NativeRecording.h"

#include <recordingformat/Layout.h>

#include <cerrno>

namespace panelsquire {
namespace python {

namespace {

using recordingformat::IndexedPacket;

// Error number 0 makes the Python side raise RecordingError with this text instead of an OSError.
RecordingFailure notARecording(const std::string& why) {
    return RecordingFailure{0, "not a recording: " + why};
}

}  // namespace

// Walks all the segments once and gathers everything but the node values, which readNodes fetches
// later through mIndex. Call it once on a new object: the vectors are appended to, never cleared,
// and a failed call leaves them partly filled.
bool NativeRecording::open(const std::vector<std::string>& segments, RecordingFailure* failure) {
    mSegments = segments;
    bool haveShape = false;
    uint64_t packets = 0;
    std::vector<recordingformat::TouchSlot> slots;
    recordingformat::WalkProblem problem;
    // A truth packet belongs to the frame right before it; markers to the next frame of
    // their own file.
    bool truthMayFollow = false;
    uint64_t lastNumber = 0;
    size_t segment = 0;
    size_t markersWaiting = 0;
    // The waiting markers are always the last ones in mMarkers, because a frame resets the count.
    // With five markers and two waiting, entries 3 and 4 get -1.
    auto noFrameFollows = [&] {
        for (size_t i = mMarkers.size() - markersWaiting; i < mMarkers.size(); ++i) {
            mMarkers[i].frame = -1;
        }
        markersWaiting = 0;
    };
    const int result = mIndex.build(
            segments,
            [&](const IndexedPacket& p) {
                // Counts packets of every type, so that an empty recording can be told from one
                // without usable packets.
                ++packets;
                // A frame in the next file must not claim markers or a truth packet across the
                // boundary.
                if (p.segment != segment) {
                    noFrameFollows();
                    segment = p.segment;
                    truthMayFollow = false;
                }
                // The flag is cleared for every packet, so a marker or an earlier truth packet in
                // between already breaks the link to the frame.
                const bool afterFrame = truthMayFollow;
                truthMayFollow = false;
                if (p.type == recordingformat::kTypeTruth) {
                    recordingformat::Truth truth;
                    // afterFrame also ensures that a frame has been counted, so frameIndex - 1
                    // cannot wrap below zero. A truth packet that fails these tests is skipped
                    // without failing the open.
                    if (afterFrame && recordingformat::decodeTruth(p.data, p.length, &truth) &&
                        truth.frameNumber == lastNumber) {
                        mHasTruth = true;
                        for (const auto& contact : truth.contacts) {
                            mTruth.push_back(FrameTruth{p.frameIndex - 1, contact});
                        }
                    }
                    return true;
                }
                if (p.type == recordingformat::kTypeMarker) {
                    recordingformat::Marker marker;
                    if (recordingformat::decodeMarker(p.data, p.length, &marker)) {
                        // The index is provisional: after three frames it is 3, the fourth frame's
                        // position, and noFrameFollows replaces it if that frame never comes in
                        // this file.
                        mMarkers.push_back(FrameMarker{int64_t(p.frameIndex), std::move(marker)});
                        ++markersWaiting;
                    }
                    return true;
                }
                if (p.type == recordingformat::kTypeConfiguration && p.offset == 0) {
                    // Every segment starts with the same head; the first one speaks for all.
                    if (p.segment == 0) {
                        mHasConfiguration = recordingformat::decodeConfigurationPacket(
                                p.data, p.length, &mConfiguration);
                    }
                    return true;
                }
                if (p.frame != nullptr) {
                    const recordingformat::FrameHeader& h = *p.frame;
                    // The first frame fixes the shape and kind, and later ones must match, since
                    // readNodes uses one shape for any range of frames and Python gets one array
                    // type.
                    if (!haveShape) {
                        haveShape = true;
                        mRows = h.rows;
                        mColumns = h.columns;
                        mKind = h.kind;
                        mSigned = h.nodesSigned;
                    } else if (h.rows != mRows || h.columns != mColumns) {
                        *failure = RecordingFailure{0, "the panel's shape changes at frame " +
                                                               std::to_string(h.number)};
                        return false;
                    } else if (h.kind != mKind || h.nodesSigned != mSigned) {
                        *failure = RecordingFailure{
                                0, "the data kind changes at frame " + std::to_string(h.number)};
                        return false;
                    }
                    truthMayFollow = true;
                    lastNumber = h.number;
                    // The markers before this frame already hold its index, so they only stop
                    // waiting.
                    markersWaiting = 0;
                    // These four vectors grow together, one entry per frame, so the same index
                    // finds a frame in each.
                    mNumbers.push_back(h.number);
                    mTimestamps.push_back(h.timestampNs);
                    mDropped.push_back(h.droppedBefore);
                    mChecksums.push_back(h.configChecksum);
                    recordingformat::decodeTouchSlots(p.data, h, &slots);
                    for (const auto& slot : slots)
                        mTouches.push_back(FrameTouch{p.frameIndex, slot});
                    return true;
                }
                if (p.type == recordingformat::kTypeEnd) {
                    // A later end packet replaces an earlier one's counts. The decode stands on
                    // the left so that it always runs, and a failed one does not clear mHasEnd.
                    mHasEnd = recordingformat::decodeEndPacket(p.data, p.length, &mEnd) || mHasEnd;
                }
                return true;
            },
            &problem);
    // Markers after the very last frame see no change of segment, so they are settled here.
    noFrameFollows();
    // The callback stopped the walk by returning false and has already filled in failure.
    if (result == -ECANCELED) return false;
    if (result == -EBADMSG) {
        *failure = notARecording(problem.what + " at byte " + std::to_string(problem.offset) +
                                 " of " + problem.file);
        return false;
    }
    // The message is the path alone because the Python side passes it on as the OSError's
    // filename; the number is turned positive to be an errno.
    if (result < 0) {
        *failure = RecordingFailure{-result, problem.file};
        return false;
    }
    const std::string name = segments.size() == 1 ? segments.front() : "the segments";
    if (packets == 0) {
        *failure = notARecording(name + (segments.size() == 1 ? " is empty" : " are empty"));
        return false;
    }
    // Either one is enough: a configuration without frames opens as a recording of zero frames.
    if (!mHasConfiguration && mNumbers.empty()) {
        *failure = notARecording(name + (segments.size() == 1 ? " holds" : " hold") +
                                 " no configuration packet and no frame");
        return false;
    }
    if (!haveShape && mConfiguration.hasMetadata) {
        // No frame to say it: the head's metadata does.
        mRows = mConfiguration.decoded.rows;
        mColumns = mConfiguration.decoded.columns;
        mKind = mConfiguration.decoded.kind;
        mSigned = recordingformat::dataKindIsSigned(mKind);
    }
    return true;
}

// The buffer out must have room for count * rows * columns values. Python calls this without the
// interpreter lock, so it must stay free of Python objects.
bool NativeRecording::readNodes(size_t first, size_t count, uint16_t* out,
                                RecordingFailure* failure) const {
    const int result = mIndex.readNodes(first, count, mRows, mColumns, out);
    if (result == 0) return true;
    // open has already walked these packets successfully, so malformed data now means that the
    // file is no longer the same.
    if (result == -EBADMSG) {
        *failure = RecordingFailure{0, "the recording changed on disk since it was opened"};
    } else if (result == -ERANGE || result == -EINVAL) {
        *failure = RecordingFailure{0, "no such frames in the recording"};
    } else {
        *failure = RecordingFailure{-result, mSegments.front()};
    }
    return false;
}

}  // namespace python
}  // namespace panelsquire
