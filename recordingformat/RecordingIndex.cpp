/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <recordingformat/RecordingIndex.h>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace recordingformat {

namespace {

// Fills length bytes from offset, or answers -EBADMSG when the file now ends before them.
int readAt(int fd, uint64_t offset, uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        // pread takes its offset as an argument and leaves the descriptor's position alone, so one
        // read does not disturb another. It may return fewer bytes than asked, hence the loop.
        const ssize_t n = pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -errno;
        }
        if (n == 0) return -EBADMSG;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Copies the 16-bit patterns as stored; whether they are signed is for the caller to know.
void copyNodes(const uint8_t* stored, size_t count, uint16_t* out) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(out, stored, count * 2);
#else
    for (size_t i = 0; i < count; ++i) out[i] = getLe16(stored + 2 * i);
#endif
}

}  // namespace

RecordingIndex::~RecordingIndex() {
    for (int fd : mFds) close(fd);
}

// Records where each decodable frame lies while passing every packet walked to visit. It can be
// called again, since earlier descriptors and locations are dropped first. After an error or a
// stop, the frames recorded so far stay indexed.
int RecordingIndex::build(const std::vector<std::string>& segments, const IndexVisitor& visit,
                          WalkProblem* problem) {
    for (int fd : mFds) close(fd);
    mFds.clear();
    mLocations.clear();
    bool stopped = false;
    for (size_t segment = 0; segment < segments.size(); ++segment) {
        // Opened before the walk, so what is read later is this file even if the name moves.
        const int fd = open(segments[segment].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            // Saved before the string work below, which may change errno.
            const int error = errno;
            if (problem != nullptr) *problem = WalkProblem{segments[segment], 0, strerror(error)};
            return -error;
        }
        // One descriptor per segment, in the same order, so a location's segment number also picks
        // its descriptor in readNodes.
        mFds.push_back(fd);
        uint64_t offset = 0;
        const int walked = walkRecording(
                segments[segment],
                [&](uint32_t type, const uint8_t* data, size_t length) {
                    IndexedPacket packet;
                    packet.type = type;
                    packet.data = data;
                    packet.length = length;
                    packet.segment = segment;
                    packet.offset = offset;
                    // Taken before the frame is added: a frame gets its own index, another packet
                    // that of the next frame.
                    packet.frameIndex = mLocations.size();
                    FrameHeader header;
                    if (type == kTypeFrame && decodeFrameHeader(data, length, &header)) {
                        // Points to a local, so the visitor may use it only during the call.
                        packet.frame = &header;
                        mLocations.push_back(Location{offset, static_cast<uint32_t>(segment),
                                                      static_cast<uint32_t>(length)});
                    }
                    offset += length;
                    // An empty visitor lets the walk run to the end.
                    stopped = visit && !visit(packet);
                    return !stopped;
                },
                problem);
        if (walked != 0) {
            if (problem != nullptr && walked != -EBADMSG) {
                *problem = WalkProblem{segments[segment], offset, strerror(-walked)};
            }
            return walked;
        }
        // The walk returns 0 for a stop as it does for the end of a file; the flag tells them
        // apart.
        if (stopped) return -ECANCELED;
    }
    return 0;
}

// Writes rows times columns values per frame, one frame after another, so out must hold count
// times that. On an error it may be filled in part.
int RecordingIndex::readNodes(size_t first, size_t count, uint16_t rows, uint16_t columns,
                              uint16_t* out) const {
    // Subtracting after first is known to be in range avoids an overflow in first + count.
    if (first > mLocations.size() || count > mLocations.size() - first) return -ERANGE;
    const size_t nodes = size_t(rows) * columns;
    const size_t frameSize = framePacketSize(rows, columns);
    std::vector<uint8_t> buffer;
    size_t i = first;
    const size_t end = first + count;
    while (i < end) {
        // One read spans the frames that lie within a step of the first, in one file; the
        // small packets between them come along.
        const Location& start = mLocations[i];
        if (start.length != frameSize) return -EINVAL;
        size_t last = i + 1;
        // Offsets count from the start of their own file, so a run must end with its segment.
        while (last < end && mLocations[last].segment == start.segment &&
               mLocations[last].offset + mLocations[last].length - start.offset <= kReadStep) {
            ++last;
        }
        const Location& tail = mLocations[last - 1];
        const size_t span = static_cast<size_t>(tail.offset + tail.length - start.offset);
        buffer.resize(span);
        const int read = readAt(mFds[start.segment], start.offset, buffer.data(), span);
        if (read != 0) return read;
        for (size_t f = i; f < last; ++f) {
            const Location& at = mLocations[f];
            // With frames of 1000 bytes at 5000 and 6040, the span is 2040 and the second frame
            // starts at 1040 in the buffer.
            const uint8_t* packet = buffer.data() + (at.offset - start.offset);
            FrameHeader header;
            // The file may have changed since build, so the header is decoded anew.
            if (!decodeFrameHeader(packet, at.length, &header)) return -EBADMSG;
            // Grids of 10 by 20 and 20 by 10 hold equally many nodes, so the shape is compared
            // too.
            if (header.rows != rows || header.columns != columns) return -EINVAL;
            copyNodes(packet + kFrameNodesOffset, nodes, out + (f - first) * nodes);
        }
        i = last;
    }
    return 0;
}

}  // namespace recordingformat
