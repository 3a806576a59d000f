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
#include <new>

#include <recordingformat/Layout.h>
#include "emulator/recording/RecordingsDirectory.h"

namespace glintPad {
namespace emulator {

namespace {

constexpr size_t kSuffixDigits = 6;

// Deletes "<name>.NNNNNN" files, which an earlier rolling log of that name left.
void removeOldSegments(int dirFd, const std::string& name) {
    int scanFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (scanFd < 0) return;
    DIR* dir = fdopendir(scanFd);
    if (dir == nullptr) {
        ::close(scanFd);
        return;
    }
    const std::string prefix = name + ".";
    while (dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName.size() != prefix.size() + kSuffixDigits) continue;
        if (entryName.compare(0, prefix.size(), prefix) != 0) continue;
        if (!std::all_of(entryName.begin() + prefix.size(), entryName.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        unlinkat(dirFd, entryName.c_str(), 0);  // removes a link itself, never its target
    }
    closedir(dir);
}

}  // namespace

std::string RollingLog::segmentName(const std::string& name, uint64_t sequence) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".%06llu", static_cast<unsigned long long>(sequence));
    return name + suffix;
}

int RollingLog::open(int dirFd, const std::string& name, uint64_t limit, size_t frameSize,
                     RollingLog** out) {
    UniqueFd ownDir(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!ownDir.valid()) return -errno;
    removeOldSegments(ownDir.get(), name);
    RollingLog* log = new (std::nothrow) RollingLog(std::move(ownDir), name, limit, frameSize);
    if (log == nullptr) return -ENOMEM;
    log->planSegments();
    int result = log->startSegment();
    if (result != 0) {
        delete log;
        return result;
    }
    *out = log;
    return 0;
}

void RollingLog::planSegments() {
    // As many segments as hold the head and at least one frame each, up to kMaxSegments;
    // more segments lose fewer frames at each rotation.
    const uint64_t smallest = mHead.size() + mFrameSize + recordingformat::kEndPacketSize;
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
    int result = openRecordingFile(mDirFd.get(), segment, true, &fd);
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

int RollingLog::writeFrames(const iovec* parts, size_t frameSize, size_t count, size_t* written) {
    *written = 0;
    if (frameSize != mFrameSize) {
        mFrameSize = frameSize;
        planSegments();
    }
    while (*written < count) {
        const uint64_t room =
                mSegmentLimit - std::min(mSegmentLimit, mSize + recordingformat::kEndPacketSize);
        size_t fit = static_cast<size_t>(std::min<uint64_t>(room / frameSize, count - *written));
        // A segment that holds no frame yet takes one even past its share: the head and one
        // frame always fit in the limit (writeHead checked).
        if (fit == 0 && mSize <= mHead.size()) fit = 1;
        if (fit == 0 || !mFd.valid()) {
            int result = startSegment();
            if (result != 0) return result;
            continue;
        }
        int result = appendAll(mFd.get(), mSize, parts + *written * kPartsPerFrame,
                               fit * kPartsPerFrame);
        if (result != 0) return result;
        mSize += fit * frameSize;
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

}  // namespace emulator
}  // namespace glintPad
