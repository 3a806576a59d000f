/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RecordingOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glintPad {
namespace emulator {

int appendAll(int fd, uint64_t offset, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // Keep the file walkable: no half packet at its end.
            if (ftruncate(fd, static_cast<off_t>(offset)) == 0) {
                lseek(fd, static_cast<off_t>(offset), SEEK_SET);
            }
            return -error;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
