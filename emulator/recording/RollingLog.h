/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Output 2: a rolling log that keeps the newest frames within a size limit. It writes
 * numbered segment files "<name>.000001", "<name>.000002", ...; each starts with the head
 * packets, so every segment is a recording of its own. When a segment is full the next one
 * begins and, once there are as many as fit, the oldest is deleted first: the segments on
 * disk never add up to more than the limit. A rolling log only ever writes new segments: a
 * name with segments left on disk is refused, never rotated away.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_ROLLINGLOG_H
#define GLINTPAD_EMULATOR_RECORDING_ROLLINGLOG_H

#include <deque>
#include <string>
#include <vector>

#include "emulator/recording/RecordingNameClaim.h"
#include "emulator/recording/RecordingOutput.h"
#include "emulator/recording/UniqueFd.h"

namespace glintPad {
namespace emulator {

class RollingLog : public RecordingOutput {
  public:
    static constexpr size_t kMaxSegments = 4;

    // The name of segment `sequence` of the rolling log `name`.
    static std::string segmentName(const std::string& name, uint64_t sequence);
    // True when `file` is a segment name of the rolling log `name`.
    static bool isSegmentName(const std::string& file, const std::string& name);

    // Opens the first segment. -EBUSY while another recording writes that name or one of its
    // segments, -EEXIST when a segment of that name is on disk already. frameSize is what
    // each frame packet will take.
    static int open(int dirFd, const std::string& name, uint64_t limit, size_t frameSize,
                    RollingLog** out);

    // -EFBIG when the head and one frame do not fit in the limit.
    int writeHead(const uint8_t* data, size_t length) override;
    int writeFrames(iovec* parts, size_t* sizes, size_t count, size_t* written) override;
    int close(const RecordingTally& tally) override;
    void discard() override;
    const char* currentName() const override { return mCurrentName.c_str(); }

  private:
    RollingLog(const std::string& name, uint64_t limit, size_t frameSize)
        : mName(name), mLimit(limit), mFrameSize(frameSize) {}

    void planSegments();
    int startSegment();

    RecordingNameClaim mClaim;
    UniqueFd mDirFd;
    std::string mName;
    uint64_t mLimit;
    size_t mFrameSize;
    size_t mStateSize = 0;  // of the pipeline state each segment starts with, once seen
    std::vector<uint8_t> mHead;

    uint64_t mSegmentLimit = 0;      // bytes of one segment, the end packet's room included
    size_t mSegmentCount = 1;        // how many segments may exist at once
    std::deque<uint64_t> mSegments;  // sequences on disk, oldest first
    uint64_t mNextSequence = 1;
    UniqueFd mFd;
    std::string mCurrentName;
    uint64_t mSize = 0;  // of the current segment
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_ROLLINGLOG_H
