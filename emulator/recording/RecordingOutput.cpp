/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RecordingOutput.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

namespace glintPad {
namespace emulator {

namespace {

// Keeps the file walkable: no half packet at its end.
int truncateBack(int fd, uint64_t offset, int error) {
    if (ftruncate(fd, static_cast<off_t>(offset)) == 0) {
        lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    }
    return -error;
}

}  // namespace

void includeState(iovec* frameParts, size_t* size) {
    iovec& state = frameParts[0];
    if (state.iov_base == nullptr || state.iov_len != 0) return;
    // The part points at a whole packet: its own length word says how long it is.
    state.iov_len = recordingformat::getLe32(static_cast<const uint8_t*>(state.iov_base) +
                                             recordingformat::kLengthOffset);
    *size += state.iov_len;
}

int appendAll(int fd, uint64_t offset, const uint8_t* data, size_t length) {
    iovec whole{const_cast<uint8_t*>(data), length};
    return appendAll(fd, offset, &whole, 1);
}

int appendAll(int fd, uint64_t offset, const iovec* parts, size_t count) {
    // A write may stop anywhere: the rest of the piece it stopped in is written next.
    iovec current{};
    size_t next = 0;
    while (next < count || current.iov_len > 0) {
        iovec gathered[IOV_MAX];
        size_t used = 0;
        if (current.iov_len > 0) gathered[used++] = current;
        while (used < IOV_MAX && next < count) gathered[used++] = parts[next++];
        ssize_t n = ::writev(fd, gathered, static_cast<int>(used));
        if (n < 0 && errno == EINTR) {
            next -= used - (current.iov_len > 0 ? 1 : 0);
            continue;
        }
        if (n <= 0) {
            bool empty = true;
            for (size_t i = 0; i < used; ++i) empty = empty && gathered[i].iov_len == 0;
            if (n == 0 && empty) continue;
            return truncateBack(fd, offset, n < 0 ? errno : ENOSPC);
        }
        // Step over what was written; what is left of the gathered pieces goes back.
        size_t left = static_cast<size_t>(n);
        size_t i = 0;
        while (i < used && left >= gathered[i].iov_len) left -= gathered[i++].iov_len;
        current = iovec{};
        if (i < used) {
            current.iov_base = static_cast<uint8_t*>(gathered[i].iov_base) + left;
            current.iov_len = gathered[i].iov_len - left;
            ++i;
        }
        next -= used - i;
    }
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
