/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/RecordingReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "emulator/recording/LittleEndian.h"
#include "emulator/recording/RecordingFormat.h"
#include "emulator/recording/UniqueFd.h"

namespace glintPad {
namespace emulator {

namespace {

// Reads a recording file as a chain of length-prefixed packets. The walk takes a fixed head,
// checks it, gathers the rest of the packet into one reused buffer and hands the whole to a
// callback. The summary is such a callback: it sorts packets by type, decodes frames and compares
// each with the frame before it, so its counts depend on file order.
constexpr size_t kReadStep = 1u << 20;

// Bytes read: length, fewer at the end of the file, or a negative errno.
ssize_t readFully(int fd, uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd, data + done, length - done);
        // A signal may interrupt the read before any byte arrives; that is no file error, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -errno;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

// The length is checked before any field is read. The header is filled before the final size
// check, so its contents count only when the answer is true.
bool decodeFrameHeader(const uint8_t* packet, size_t length, FrameHeader* header) {
    if (length < format::kFrameNodesOffset) return false;
    if (getLe32(packet + format::kTypeOffset) != format::kTypeFrame) return false;
    if (getLe32(packet + format::kFrameMagicOffset) != format::kFrameMagic) return false;
    header->number = getLe64(packet + format::kFrameNumberOffset);
    header->timestampNs = getLe64(packet + format::kFrameTimestampOffset);
    header->droppedBefore = getLe32(packet + format::kFrameDroppedOffset);
    header->rows = getLe16(packet + format::kFrameRowsOffset);
    header->columns = getLe16(packet + format::kFrameColumnsOffset);
    header->touchCount = getLe16(packet + format::kFrameTouchCountOffset);
    header->configChecksum = getLe32(packet + format::kFrameChecksumOffset);
    // The grid must account for the packet exactly: a missing or a surplus byte fails it.
    return length == format::framePacketSize(header->rows, header->columns);
}

int walkRecording(const std::string& path,
                  const std::function<bool(uint32_t, const uint8_t*, size_t)>& visit) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return -errno;
    std::vector<uint8_t> packet;
    for (;;) {
        uint8_t head[format::kPacketHeaderSize];
        ssize_t n = readFully(fd.get(), head, sizeof(head));
        if (n < 0) return static_cast<int>(n);
        // Ending between packets is the normal end; ending inside a head is broken framing.
        if (n == 0) return 0;
        if (static_cast<size_t>(n) < sizeof(head)) return -EBADMSG;
        const uint32_t type = getLe32(head + format::kTypeOffset);
        const uint32_t length = getLe32(head + format::kLengthOffset);
        // The length counts the head too, so a packet of the head alone is valid and skips the
        // loop below.
        if (getLe32(head + format::kZeroOffset) != 0 || length < sizeof(head)) return -EBADMSG;
        packet.assign(head, head + sizeof(head));
        // The length is the file's word: grow by what arrives, so a short file that claims
        // gigabytes costs no more than it holds.
        while (packet.size() < length) {
            const size_t have = packet.size();
            // With 2,500,000 bytes still to come, the steps are 1,048,576, 1,048,576 and 402,848.
            const size_t step = std::min<size_t>(length - have, kReadStep);
            packet.resize(have + step);
            n = readFully(fd.get(), packet.data() + have, step);
            if (n < 0) return static_cast<int>(n);
            if (static_cast<size_t>(n) != step) return -EBADMSG;
        }
        // The buffer is reused for the next packet, so a visitor must copy what it keeps. Stopping
        // early also answers 0.
        if (!visit(type, packet.data(), packet.size())) return 0;
    }
}

// After an error the summary still holds what the packets before it gave.
int summarizeRecording(const std::string& path, RecordingSummary* summary) {
    *summary = RecordingSummary();
    RecordingSummary& s = *summary;
    uint32_t lastDropped = 0;  // the drop count of the last frame
    return walkRecording(path, [&](uint32_t type, const uint8_t* packet, size_t length) {
        ++s.packets;
        // A configuration packet in any later place counts as unknown.
        if (type == format::kTypeConfiguration && s.packets == 1) {
            s.configuration.assign(packet, packet + length);
            return true;
        }
        FrameHeader frame;
        if (type == format::kTypeFrame && decodeFrameHeader(packet, length, &frame)) {
            if (s.frames == 0) {
                s.frameSize = length;
                s.firstFrame = frame.number;
            } else {
                if (length != s.frameSize) s.frameSizesVary = true;
                // Frame 11 after frame 7 adds 3. The test also keeps a repeated or lower number
                // from wrapping the unsigned subtraction.
                if (frame.number > s.lastFrame + 1)
                    s.missingFrames += frame.number - s.lastFrame - 1;
                // The counts are running totals, so only the growth is added: 2 and then 5 gives
                // 3. What the first frame reports is left out.
                s.droppedReported += frame.droppedBefore - lastDropped;
            }
            ++s.frames;
            s.lastFrame = frame.number;
            lastDropped = frame.droppedBefore;
            s.lastFramePacket.assign(packet, packet + length);
            return true;
        }
        // A longer end packet is accepted, and the walk goes on after it.
        if (type == format::kTypeEnd && length >= format::kEndPacketSize &&
            getLe32(packet + format::kEndMagicOffset) == format::kEndMagic) {
            s.hasEnd = true;
            s.end.framesWritten = getLe64(packet + format::kEndFramesWrittenOffset);
            s.end.framesDropped = getLe64(packet + format::kEndFramesDroppedOffset);
            s.end.writeErrors = getLe32(packet + format::kEndWriteErrorsOffset);
            return true;
        }
        // Frame and end packets that fail their checks land here too, without stopping the walk.
        ++s.unknownPackets;
        return true;
    });
}

}  // namespace emulator
}  // namespace glintPad
