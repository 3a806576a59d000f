/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A recording as the Python package sees it: everything but the nodes, read once when it is
 * opened, and the nodes of any run of frames read on request through the recording format's
 * index. Holds no Python object; the module turns its vectors into NumPy arrays.
 */

#ifndef PANELSQUIRE_PYTHON_NATIVERECORDING_H
#define PANELSQUIRE_PYTHON_NATIVERECORDING_H

#include <recordingformat/Annotations.h>
#include <recordingformat/Packets.h>
#include <recordingformat/RecordingIndex.h>

#include <cstdint>
#include <string>
#include <vector>

namespace panelsquire {
namespace python {

// Why a recording could not be opened or read. errorNumber is an errno for a file the
// system refused (the message then is the path), 0 for a file that is no good recording.
struct RecordingFailure {
    int errorNumber = 0;
    std::string message;
};

// One touch slot of one frame.
struct FrameTouch {
    uint64_t frame;  // index in the recording
    recordingformat::TouchSlot slot;
};

// One contact of a truth packet, with the frame it describes.
struct FrameTruth {
    uint64_t frame;  // index in the recording
    recordingformat::TruthContact contact;
};

// A marker, with the frame it belongs to: the next in its file, or -1 when none follows.
struct FrameMarker {
    int64_t frame;
    recordingformat::Marker marker;
};

class NativeRecording {
  public:
    // Reads the segments' packets (one file, or a rolling log's segments oldest first).
    // False, with failure, for an unreadable file, broken framing, a file that holds no
    // recording, or frames whose shape or data kind change on the way.
    bool open(const std::vector<std::string>& segments, RecordingFailure* failure);

    const std::vector<std::string>& segments() const { return mSegments; }
    uint16_t rows() const { return mRows; }
    uint16_t columns() const { return mColumns; }
    recordingformat::DataKind kind() const { return mKind; }
    bool nodesSigned() const { return mSigned; }
    size_t frameCount() const { return mNumbers.size(); }

    bool hasConfiguration() const { return mHasConfiguration; }
    const recordingformat::ConfigurationPacket& configuration() const { return mConfiguration; }
    bool hasEnd() const { return mHasEnd; }
    const recordingformat::EndCounts& end() const { return mEnd; }

    const std::vector<uint64_t>& numbers() const { return mNumbers; }
    const std::vector<uint64_t>& timestampsNs() const { return mTimestamps; }
    const std::vector<uint32_t>& droppedBefore() const { return mDropped; }
    const std::vector<uint32_t>& checksums() const { return mChecksums; }
    const std::vector<FrameTouch>& touches() const { return mTouches; }
    // Truth counts only when it follows right after the frame it names, as the recording
    // format reads it; a recording of a real device has none.
    bool hasTruth() const { return mHasTruth; }
    const std::vector<FrameTruth>& truth() const { return mTruth; }
    const std::vector<FrameMarker>& markers() const { return mMarkers; }

    // The nodes of frames [first, first + count) into out (count x rows x columns values,
    // 16-bit as stored). False, with failure, when the files no longer hold them.
    bool readNodes(size_t first, size_t count, uint16_t* out, RecordingFailure* failure) const;

  private:
    std::vector<std::string> mSegments;
    recordingformat::RecordingIndex mIndex;
    uint16_t mRows = 0;
    uint16_t mColumns = 0;
    recordingformat::DataKind mKind = recordingformat::DataKind::kRaw;
    bool mSigned = false;
    bool mHasConfiguration = false;
    recordingformat::ConfigurationPacket mConfiguration;
    bool mHasEnd = false;
    recordingformat::EndCounts mEnd;
    std::vector<uint64_t> mNumbers;
    std::vector<uint64_t> mTimestamps;
    std::vector<uint32_t> mDropped;
    std::vector<uint32_t> mChecksums;
    std::vector<FrameTouch> mTouches;
    bool mHasTruth = false;
    std::vector<FrameTruth> mTruth;
    std::vector<FrameMarker> mMarkers;
};

}  // namespace python
}  // namespace panelsquire

#endif  // PANELSQUIRE_PYTHON_NATIVERECORDING_H
