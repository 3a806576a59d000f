/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Random access to the frames of a recording that may not fit in memory. One walk over the
 * files (walkRecording) notes where each frame packet stands and hands every packet to the
 * caller once; afterwards any run of frames is read back from the files, a bounded step at a
 * time, straight into the caller's buffer. The index holds 16 bytes per frame and keeps the
 * files open, so a file renamed or unlinked after the walk still reads; a frame no longer
 * found where it was indexed (a file cut or rewritten since) reads as -EBADMSG. readNodes
 * may be called from several threads at once; build may not.
 */

#ifndef RECORDINGFORMAT_RECORDINGINDEX_H
#define RECORDINGFORMAT_RECORDINGINDEX_H

#include <recordingformat/RecordingReader.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recordingformat {

// A packet met on the walk. frameIndex is the frame's own index for a frame, for any other
// packet the number of frames before it (so it follows frame frameIndex - 1).
struct IndexedPacket {
    uint32_t type = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t segment = 0;   // which of the files
    uint64_t offset = 0;  // in that file
    size_t frameIndex = 0;
    const FrameHeader* frame = nullptr;  // decoded, for a frame packet only
};

// Answers false to stop the walk, which then answers -ECANCELED.
using IndexVisitor = std::function<bool(const IndexedPacket& packet)>;

class RecordingIndex {
  public:
    RecordingIndex() = default;
    ~RecordingIndex();
    RecordingIndex(const RecordingIndex&) = delete;
    RecordingIndex& operator=(const RecordingIndex&) = delete;

    // Walks the segments in order (a rolling log's oldest first), calling visit, when given,
    // with every packet; a frame packet that does not decode is handed on as any other packet
    // and not indexed. 0, or the walk's error; problem then names the file, and for
    // -EBADMSG where and how its framing broke.
    int build(const std::vector<std::string>& segments, const IndexVisitor& visit,
              WalkProblem* problem = nullptr);

    size_t frames() const { return mLocations.size(); }

    // Copies the 16-bit node values of frames [first, first + count), as stored (two's
    // complement for signed kinds), into out: count x rows x columns values, row by row.
    // Every frame asked for must have rows x columns nodes. Reads at most kReadStep bytes at
    // a time beyond a single frame. -ERANGE for frames outside the index, -EINVAL for a frame
    // of another shape, -EBADMSG when a file no longer holds the frame indexed there, or the
    // file's own error.
    int readNodes(size_t first, size_t count, uint16_t rows, uint16_t columns,
                  uint16_t* out) const;

    // Bytes read from a file in one step.
    static constexpr size_t kReadStep = 4u << 20;

  private:
    struct Location {
        uint64_t offset;
        uint32_t segment;
        uint32_t length;
    };
    std::vector<int> mFds;
    std::vector<Location> mLocations;
};

}  // namespace recordingformat

#endif  // RECORDINGFORMAT_RECORDINGINDEX_H
