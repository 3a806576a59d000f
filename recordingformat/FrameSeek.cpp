/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <recordingformat/FrameSeek.h>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/RecordingReader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace recordingformat {

namespace {

// Bytes scanned per read while looking for a frame's head.
constexpr size_t kScanStep = 64u << 10;
// Below this span the search walks packet by packet.
constexpr uint64_t kWalkSpan = 256u << 10;
// Packets after a candidate whose framing must hold, short of the file's end.
constexpr int kChainedPackets = 4;

bool readAt(int fd, uint64_t offset, uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, data + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

class Segment {
  public:
    ~Segment() {
        if (mFd >= 0) close(mFd);
    }

    // Opens a regular file and finds its first frame: false when it has none.
    bool open(const std::string& path) {
        bool found = false;
        uint64_t offset = 0;
        // The head is short: a configuration packet and perhaps a pipeline state.
        walkRecording(path, [&](uint32_t type, const uint8_t* packet, size_t length) {
            if (type == kTypeFrame && decodeFrameHeader(packet, length, &mFirst)) {
                found = true;
                return false;
            }
            offset += length;
            return true;
        });
        if (!found) return false;
        mFirstOffset = offset;
        mFrameSize = framePacketSize(mFirst.rows, mFirst.columns);
        mFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (mFd < 0 || fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        mSize = uint64_t(st.st_size);
        return true;
    }

    uint64_t firstNumber() const { return mFirst.number; }

    bool find(uint64_t number, Frame* frame) const {
        if (number < mFirst.number) return false;
        uint64_t low = mFirstOffset;  // a frame numbered at most `number` starts here
        uint64_t high = mSize;        // nothing at or after this is before it
        while (high - low > kWalkSpan) {
            const uint64_t middle = low + (high - low) / 2;
            uint64_t at = 0;
            FrameHeader header;
            if (!nextFrame(middle, high, &at, &header)) {
                high = middle;
            } else if (header.number <= number) {
                low = at;
            } else {
                high = middle;
            }
        }
        return walkFrom(low, number, frame);
    }

  private:
    // The frame whose head stands at offset, when the packets after it are framed too.
    bool frameAt(uint64_t offset, FrameHeader* header) const {
        uint8_t head[kFrameNodesOffset];
        if (offset + mFrameSize > mSize || !readAt(mFd, offset, head, sizeof(head))) return false;
        if (!decodeFrameHeader(head, mFrameSize, header) || header->rows != mFirst.rows ||
            header->columns != mFirst.columns) {
            return false;
        }
        uint64_t next = offset + mFrameSize;
        for (int i = 0; i < kChainedPackets && next != mSize; ++i) {
            uint8_t packet[kPacketHeaderSize];
            if (next + sizeof(packet) > mSize || !readAt(mFd, next, packet, sizeof(packet))) {
                return false;
            }
            const uint32_t length = getLe32(packet + kLengthOffset);
            if (getLe32(packet + kZeroOffset) != 0 || length < kPacketHeaderSize ||
                length > kMaxOtherPacketSize || next + length > mSize) {
                return false;
            }
            next += length;
        }
        return true;
    }

    // The first frame at or after from and before to.
    bool nextFrame(uint64_t from, uint64_t to, uint64_t* at, FrameHeader* header) const {
        uint8_t pattern[kPacketHeaderSize];
        putLe32(pattern + kTypeOffset, kTypeFrame);
        putLe32(pattern + kZeroOffset, 0);
        putLe32(pattern + kLengthOffset, uint32_t(mFrameSize));
        std::vector<uint8_t> window(kScanStep + sizeof(pattern));
        for (uint64_t start = from; start < to; start += kScanStep) {
            const size_t length = size_t(std::min<uint64_t>(window.size(), mSize - start));
            if (length < sizeof(pattern) || !readAt(mFd, start, window.data(), length)) {
                return false;
            }
            const uint8_t* end = window.data() + length;
            for (const uint8_t* p = window.data(); p < end;) {
                const void* found = memmem(p, size_t(end - p), pattern, sizeof(pattern));
                if (found == nullptr) break;
                const uint8_t* candidate = static_cast<const uint8_t*>(found);
                const uint64_t offset = start + uint64_t(candidate - window.data());
                if (offset >= to || offset >= start + kScanStep) break;
                if (frameAt(offset, header)) {
                    *at = offset;
                    return true;
                }
                p = candidate + 1;
            }
        }
        return false;
    }

    // Walks packet by packet from a frame's offset to the frame numbered `number`.
    bool walkFrom(uint64_t offset, uint64_t number, Frame* frame) const {
        std::vector<uint8_t> packet;
        while (offset + kPacketHeaderSize <= mSize) {
            uint8_t head[kFrameNodesOffset];
            const size_t headLength = size_t(std::min<uint64_t>(sizeof(head), mSize - offset));
            if (!readAt(mFd, offset, head, headLength)) return false;
            const uint32_t type = getLe32(head + kTypeOffset);
            const uint32_t length = getLe32(head + kLengthOffset);
            if (getLe32(head + kZeroOffset) != 0 || length < kPacketHeaderSize ||
                length > kMaxOtherPacketSize || offset + length > mSize) {
                return false;
            }
            FrameHeader header;
            if (type == kTypeFrame && length == mFrameSize &&
                decodeFrameHeader(head, length, &header)) {
                if (header.number > number) return false;
                if (header.number == number) {
                    packet.resize(length);
                    return readAt(mFd, offset, packet.data(), length) &&
                           decodeFrame(packet.data(), length, frame);
                }
            }
            offset += length;
        }
        return false;
    }

    int mFd = -1;
    uint64_t mSize = 0;
    FrameHeader mFirst;
    uint64_t mFirstOffset = 0;
    size_t mFrameSize = 0;
};

}  // namespace

bool seekFrame(const std::vector<std::string>& segments, uint64_t number, Frame* frame) {
    // The last segment that starts at or before the number holds it, if any does.
    for (size_t i = segments.size(); i-- > 0;) {
        Segment segment;
        if (!segment.open(segments[i])) return false;
        if (segment.firstNumber() <= number) return segment.find(number, frame);
    }
    return false;
}

}  // namespace recordingformat
