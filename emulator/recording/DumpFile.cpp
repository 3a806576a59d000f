/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/DumpFile.h"

#include <cerrno>
#include <new>

#include <recordingformat/Layout.h>
#include "emulator/recording/RecordingsDirectory.h"

namespace glintPad {
namespace emulator {

int DumpFile::open(int dirFd, const std::string& name, DumpFile** out) {
    UniqueFd fd;
    int result = openRecordingFile(dirFd, name, false, &fd);
    if (result != 0) return result;
    DumpFile* file = new (std::nothrow) DumpFile(std::move(fd), name);
    if (file == nullptr) return -ENOMEM;
    *out = file;
    return 0;
}

int DumpFile::writeHead(const uint8_t* data, size_t length) {
    int result = appendAll(mFd.get(), mSize, data, length);
    if (result == 0) mSize += length;
    return result;
}

int DumpFile::writeFrames(const iovec* parts, size_t frameSize, size_t count, size_t* written) {
    *written = 0;
    int result = appendAll(mFd.get(), mSize, parts, count * kPartsPerFrame);
    if (result != 0) return result;
    mSize += frameSize * count;
    *written = count;
    return 0;
}

int DumpFile::close(const RecordingTally& tally) {
    if (!mFd.valid()) return 0;
    uint8_t end[recordingformat::kEndPacketSize];
    recordingformat::encodeEndPacket(tally, end);
    int result = appendAll(mFd.get(), mSize, end, sizeof(end));
    if (result == 0) mSize += sizeof(end);
    if (::close(mFd.release()) != 0 && result == 0) result = -errno;
    return result;
}

}  // namespace emulator
}  // namespace glintPad
