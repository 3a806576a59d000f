/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RollingLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include <recordingformat/Layout.h>
#include "emulator/recording/RecordingsDirectory.h"

namespace glintPad {
namespace emulator {

namespace {

constexpr size_t kSuffixDigits = 6;

// Sets *found when a segment of the rolling log `name` is in the directory.
int findSegments(int dirFd, const std::string& name, bool* found) {
    *found = false;
    int scanFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) return -errno;
    DIR* dir = fdopendir(scanFd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(scanFd);
        return -error;
    }
    while (dirent* entry = readdir(dir)) {
        if (RollingLog::isSegmentName(entry->d_name, name)) {
            *found = true;
            break;
        }
    }
    closedir(dir);
    return 0;
}

}  // namespace

std::string RollingLog::segmentName(const std::string& name, uint64_t sequence) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".%06llu", static_cast<unsigned long long>(sequence));
    return name + suffix;
}

bool RollingLog::isSegmentName(const std::string& file, const std::string& name) {
    if (file.size() < name.size() + 1 + kSuffixDigits) return false;
    if (file.compare(0, name.size(), name) != 0 || file[name.size()] != '.') return false;
    return std::all_of(file.begin() + name.size() + 1, file.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

int RollingLog::open(int dirFd, const std::string& name, uint64_t limit, size_t frameSize,
                     RollingLog** out) {
    std::unique_ptr<RollingLog> log(new (std::nothrow) RollingLog(name, limit, frameSize));
    if (log == nullptr) return -ENOMEM;
    int result = log->mClaim.acquire(dirFd, name, true);
    if (result != 0) return result;
    log->mDirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!log->mDirFd.valid()) return -errno;
    bool found = false;
    result = findSegments(log->mDirFd.get(), name, &found);
    if (result != 0) return result;
    // What an earlier log of this name left is a recording of its own.
    if (found) return -EEXIST;
    log->planSegments();
    result = log->startSegment();
    if (result != 0) return result;
    *out = log.release();
    return 0;
}

void RollingLog::planSegments() {
    // As many segments as hold the head and at least one frame each, up to kMaxSegments;
    // more segments lose fewer frames at each rotation.
    const uint64_t smallest =
            mHead.size() + mStateSize + mFrameSize + recordingformat::kEndPacketSize;
    mSegmentCount = static_cast<size_t>(std::min<uint64_t>(kMaxSegments, mLimit / smallest));
    mSegmentCount = std::max<size_t>(mSegmentCount, 1);
    mSegmentLimit = mLimit / mSegmentCount;
}

int RollingLog::startSegment() {
    mFd.reset();
    while (mSegments.size() >= mSegmentCount) {
        unlinkat(mDirFd.get(), segmentName(mName, mSegments.front()).c_str(), 0);
        mSegments.pop_front();
    }
    const uint64_t sequence = mNextSequence++;
    const std::string segment = segmentName(mName, sequence);
    UniqueFd fd;
    int result = createRecordingFile(mDirFd.get(), segment, &fd);
    if (result != 0) return result;
    mSegments.push_back(sequence);
    mFd = std::move(fd);
    mCurrentName = segment;
    mSize = 0;
    if (mHead.empty()) return 0;
    result = appendAll(mFd.get(), 0, mHead.data(), mHead.size());
    if (result != 0) {
        // A segment without its head would not stand on its own.
        mFd.reset();
        unlinkat(mDirFd.get(), segment.c_str(), 0);
        mSegments.pop_back();
        return result;
    }
    mSize = mHead.size();
    return 0;
}

int RollingLog::writeHead(const uint8_t* data, size_t length) {
    if (mHead.size() + length + mFrameSize + recordingformat::kEndPacketSize > mLimit)
        return -EFBIG;
    if (!mFd.valid()) return -EBADF;
    int result = appendAll(mFd.get(), mSize, data, length);
    if (result != 0) return result;
    mSize += length;
    mHead.insert(mHead.end(), data, data + length);
    planSegments();
    return 0;
}

int RollingLog::writeFrames(iovec* parts, size_t* sizes, size_t count, size_t* written) {
    *written = 0;
    while (*written < count) {
        // Every segment starts from the pipeline state of its first frame.
        if (mFd.valid() && mSize <= mHead.size()) {
            iovec* first = parts + *written * kPartsPerFrame;
            includeState(first, &sizes[*written]);
            if (first[0].iov_len > mStateSize) {
                mStateSize = first[0].iov_len;
                planSegments();
            }
        }
        const uint64_t room =
                mSegmentLimit - std::min(mSegmentLimit, mSize + recordingformat::kEndPacketSize);
        size_t fit = 0;
        uint64_t bytes = 0;
        while (*written + fit < count && bytes + sizes[*written + fit] <= room) {
            bytes += sizes[*written + fit++];
        }
        // A segment that holds no frame yet takes one even past its share: the head and one
        // frame always fit in the limit (writeHead checked).
        if (fit == 0 && mSize <= mHead.size()) {
            fit = 1;
            bytes = sizes[*written];
        }
        if (fit == 0 || !mFd.valid()) {
            int result = startSegment();
            if (result != 0) return result;
            continue;
        }
        int result = appendAll(mFd.get(), mSize, parts + *written * kPartsPerFrame,
                               fit * kPartsPerFrame);
        if (result != 0) return result;
        mSize += bytes;
        *written += fit;
    }
    return 0;
}

int RollingLog::close(const RecordingTally& tally) {
    if (!mFd.valid()) return 0;
    uint8_t end[recordingformat::kEndPacketSize];
    recordingformat::encodeEndPacket(tally, end);
    int result = appendAll(mFd.get(), mSize, end, sizeof(end));
    if (::close(mFd.release()) != 0 && result == 0) result = -errno;
    return result;
}

void RollingLog::discard() {
    if (mFd.valid()) removeRecordingFile(mDirFd.get(), mCurrentName, mFd.get());
    mFd.reset();
    // Only a segment that never got its head would be discarded, and that is the first.
    mSegments.clear();
}

}  // namespace emulator
}  // namespace glintPad
