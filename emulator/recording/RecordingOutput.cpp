/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RecordingOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "emulator/recording/LittleEndian.h"
#include "emulator/recording/RecordingFormat.h"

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

void encodeEndPacket(const RecordingTally& tally, uint8_t* packet) {
    memset(packet, 0, format::kEndPacketSize);
    putLe32(packet + format::kTypeOffset, format::kTypeEnd);
    putLe32(packet + format::kLengthOffset, format::kEndPacketSize);
    putLe32(packet + format::kEndMagicOffset, format::kEndMagic);
    putLe64(packet + format::kEndFramesWrittenOffset, tally.framesWritten);
    putLe64(packet + format::kEndFramesDroppedOffset, tally.framesDropped);
    putLe32(packet + format::kEndWriteErrorsOffset, tally.writeErrors);
}

}  // namespace emulator
}  // namespace glintPad
