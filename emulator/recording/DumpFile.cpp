/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/DumpFile.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <new>

#include <recordingformat/Layout.h>
#include "emulator/recording/RecordingsDirectory.h"

namespace glintPad {
namespace emulator {

// Writes one recording, from its head to its end packet, into a newly created file. open claims
// the name before it creates the file and hands out an object only when both succeed. The packets
// are appended at mSize, which grows only after a successful write, and close and discard both
// give up mFd, so the second of them does nothing.
int DumpFile::open(int dirFd, const std::string& name, DumpFile** out) {
    std::unique_ptr<DumpFile> file(new (std::nothrow) DumpFile(name));
    if (file == nullptr) return -ENOMEM;
    int result = file->mClaim.acquire(dirFd, name, false);
    if (result != 0) return result;
    file->mDirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!file->mDirFd.valid()) return -errno;
    result = createRecordingFile(dirFd, name, &file->mFd);
    if (result != 0) return result;
    *out = file.release();
    return 0;
}

int DumpFile::writeHead(const uint8_t* data, size_t length) {
    int result = appendAll(mFd.get(), mSize, data, length);
    if (result == 0) mSize += length;
    return result;
}

int DumpFile::writeFrames(iovec* parts, size_t* sizes, size_t count, size_t* written) {
    *written = 0;
    if (count == 0) return 0;
    // mHasFrames turns true only after a successful write, so after a failed first batch the next
    // one still gets its state.
    if (!mHasFrames) includeState(parts, &sizes[0]);
    int result = appendAll(mFd.get(), mSize, parts, count * kPartsPerFrame);
    if (result != 0) return result;
    for (size_t i = 0; i < count; ++i) mSize += sizes[i];
    *written = count;
    mHasFrames = true;
    return 0;
}

int DumpFile::close(const RecordingTally& tally) {
    if (!mFd.valid()) return 0;
    uint8_t end[recordingformat::kEndPacketSize];
    recordingformat::encodeEndPacket(tally, end);
    int result = appendAll(mFd.get(), mSize, end, sizeof(end));
    if (result == 0) mSize += sizeof(end);
    // The descriptor leaves mFd before the close, so it is not closed twice, and an earlier write
    // error takes precedence over a close error.
    if (::close(mFd.release()) != 0 && result == 0) result = -errno;
    return result;
}

void DumpFile::discard() {
    if (!mFd.valid()) return;
    removeRecordingFile(mDirFd.get(), mName, mFd.get());
    mFd.reset();
}

}  // namespace emulator
}  // namespace glintPad
