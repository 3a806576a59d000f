/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <recordingformat/RecordingReader.h>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

namespace recordingformat {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

constexpr size_t kReadStep = 1u << 20;

// Bytes read: length, fewer at the end of the file, or a negative errno.
ssize_t readFully(FILE* file, uint8_t* data, size_t length) {
    const size_t n = fread(data, 1, length, file);
    if (n < length && ferror(file)) return -(errno != 0 ? errno : EIO);
    return static_cast<ssize_t>(n);
}

uint64_t fileSizeNow(FILE* file) {
    struct stat status;
    return fstat(fileno(file), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

int broken(WalkProblem* problem, const std::string& path, uint64_t offset, const char* what) {
    if (problem != nullptr) *problem = WalkProblem{path, offset, what};
    return -EBADMSG;
}

// Opens a regular file for reading; a fifo, a device or a directory is no recording, and
// must neither block the open nor be read without end.
int openRegular(const std::string& path, File* file, WalkProblem* problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return broken(problem, path, 0, "not a regular file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->reset(fdopen(fd, "rb"));
    if (*file == nullptr) {
        const int error = errno;
        close(fd);
        return -error;
    }
    return 0;
}

// The most a packet of type may hold; frameLimit is what this file's frames may be.
size_t packetLimit(uint32_t type, size_t frameLimit) {
    switch (type) {
        case kTypeConfiguration:
            return kMaxConfigurationPacketSize;
        case kTypeFrame:
            return frameLimit;
        case kTypeEnd:
            return kMaxEndPacketSize;
        case kTypePipelineState:
            return kMaxPipelineStatePacketSize;
        case kTypeTruth:
            return kMaxTruthPacketSize;
        case kTypeMarker:
            return kMaxMarkerPacketSize;
        default:
            return kMaxOtherPacketSize;
    }
}

// A configuration packet's metadata, where it has one, says what a frame of the file is.
size_t frameLimitAfter(const uint8_t* packet, size_t length, size_t limit) {
    ConfigurationPacket configuration;
    if (!decodeConfigurationPacket(packet, length, &configuration) ||
        !configuration.hasMetadata || configuration.decoded.framePacketSize < kFrameNodesOffset) {
        return limit;
    }
    return std::min<size_t>(configuration.decoded.framePacketSize, kMaxFramePacketSize);
}

}  // namespace

int walkRecording(const std::string& path, const PacketVisitor& visit, WalkProblem* problem) {
    File file(nullptr, fclose);
    const int opened = openRegular(path, &file, problem);
    if (opened != 0) return opened;
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0) return -errno;
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    size_t frameLimit = kMaxFramePacketSize;
    std::vector<uint8_t> packet;
    uint64_t offset = 0;
    for (;;) {
        uint8_t head[kPacketHeaderSize];
        ssize_t n = readFully(file.get(), head, sizeof(head));
        if (n < 0) return static_cast<int>(n);
        if (n == 0) return 0;
        if (static_cast<size_t>(n) < sizeof(head)) {
            return broken(problem, path, offset, "the file ends inside a packet header");
        }
        const uint32_t type = getLe32(head + kTypeOffset);
        const uint32_t length = getLe32(head + kLengthOffset);
        if (getLe32(head + kZeroOffset) != 0) {
            return broken(problem, path, offset, "a packet header's second word is not zero");
        }
        if (length < sizeof(head)) {
            return broken(problem, path, offset, "a packet is shorter than its header");
        }
        if (length > packetLimit(type, frameLimit)) {
            return broken(problem, path, offset, "a packet is longer than its type allows");
        }
        // A file that is still being written may have grown since; a packet past its end is
        // found cut short below.
        if (offset + length > fileSize && offset + length > fileSizeNow(file.get())) {
            return broken(problem, path, offset, "the file ends inside a packet");
        }
        packet.assign(head, head + sizeof(head));
        // Grow by what arrives, so that a short file costs no more than it holds.
        while (packet.size() < length) {
            const size_t have = packet.size();
            const size_t step = std::min<size_t>(length - have, kReadStep);
            packet.resize(have + step);
            n = readFully(file.get(), packet.data() + have, step);
            if (n < 0) return static_cast<int>(n);
            if (static_cast<size_t>(n) != step) {
                return broken(problem, path, offset, "the file ends inside a packet");
            }
        }
        if (type == kTypeConfiguration) {
            frameLimit = frameLimitAfter(packet.data(), packet.size(), frameLimit);
        }
        if (!visit(type, packet.data(), packet.size())) return 0;
        offset += length;
    }
}

int readFrames(const std::vector<std::string>& segments, const FrameVisitor& visit,
               WalkProblem* problem) {
    bool stopped = false;
    Frame frame;
    for (const std::string& path : segments) {
        int result = walkRecording(
                path,
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    if (type != kTypeFrame || !decodeFrame(packet, length, &frame)) return true;
                    stopped = !visit(frame);
                    return !stopped;
                },
                problem);
        if (result != 0 || stopped) return result;
    }
    return 0;
}

int readAnnotatedFrames(const std::vector<std::string>& segments,
                        const AnnotatedFrameVisitor& visit, WalkProblem* problem) {
    bool stopped = false;
    bool held = false;  // a frame waits for the truth that may follow it
    AnnotatedFrame current;
    std::vector<Marker> markers;
    Truth truth;
    Frame frame;
    auto flush = [&] {
        if (!held) return true;
        held = false;
        stopped = !visit(current);
        return !stopped;
    };
    for (const std::string& path : segments) {
        int result = walkRecording(
                path,
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    if (type == kTypeTruth && held && !current.hasTruth &&
                        decodeTruth(packet, length, &truth) &&
                        truth.frameNumber == current.frame.header.number) {
                        current.hasTruth = true;
                        current.truth = std::move(truth);
                        return true;
                    }
                    if (!flush()) return false;
                    Marker marker;
                    if (type == kTypeMarker && decodeMarker(packet, length, &marker)) {
                        markers.push_back(std::move(marker));
                        return true;
                    }
                    if (type != kTypeFrame || !decodeFrame(packet, length, &frame)) return true;
                    current.frame = std::move(frame);
                    current.hasTruth = false;
                    current.truth = Truth();
                    current.markers = std::move(markers);
                    markers.clear();
                    held = true;
                    return true;
                },
                problem);
        if (result != 0 || stopped) return result;
        if (!flush()) return 0;
        if (!markers.empty()) {
            current = AnnotatedFrame();
            current.markers = std::move(markers);
            markers.clear();
            held = true;
            if (!flush()) return 0;
        }
    }
    return 0;
}

int summarizeRecording(const std::string& path, RecordingSummary* summary) {
    return summarizeRecording(std::vector<std::string>{path}, summary);
}

int summarizeRecording(const std::vector<std::string>& segments, RecordingSummary* summary) {
    *summary = RecordingSummary();
    RecordingSummary& s = *summary;
    uint32_t lastChecksum = 0;
    for (size_t file = 0; file < segments.size(); ++file) {
        uint64_t packetsInFile = 0;
        int result = walkRecording(
                segments[file],
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    ++s.packets;
                    ++packetsInFile;
                    s.bytes += length;
                    s.endIsLast = false;
                    // Each segment starts with the same head; only the first one is kept.
                    if (type == kTypeConfiguration && packetsInFile == 1) {
                        if (file == 0) {
                            s.configuration.assign(packet, packet + length);
                            s.hasConfiguration = decodeConfigurationPacket(packet, length,
                                                                           &s.configurationFields);
                        } else if (!std::equal(packet, packet + length, s.configuration.begin(),
                                               s.configuration.end())) {
                            s.configurationVaries = true;
                        }
                        return true;
                    }
                    FrameHeader frame;
                    if (type == kTypeFrame && decodeFrameHeader(packet, length, &frame)) {
                        if (s.frames == 0) {
                            s.frameSize = length;
                            s.firstHeader = frame;
                            s.firstFrame = frame.number;
                            s.firstTimestampNs = frame.timestampNs;
                        } else {
                            if (length != s.frameSize) s.frameSizesVary = true;
                            if (frame.kind != s.firstHeader.kind) s.kindVaries = true;
                            if (frame.number > s.lastFrame + 1) {
                                ++s.gaps;
                                s.missingFrames += frame.number - s.lastFrame - 1;
                            }
                            if (frame.droppedBefore > s.lastDropped) {
                                s.droppedReported += frame.droppedBefore - s.lastDropped;
                            }
                            if (frame.configChecksum != lastChecksum) {
                                ++s.checksumChanges;
                                if (s.checksumChangeFrames.size() < s.kKeptChanges) {
                                    s.checksumChangeFrames.push_back(frame.number);
                                }
                            }
                        }
                        ++s.frames;
                        s.lastFrame = frame.number;
                        s.lastTimestampNs = frame.timestampNs;
                        s.lastDropped = frame.droppedBefore;
                        lastChecksum = frame.configChecksum;
                        s.lastHeader = frame;
                        return true;
                    }
                    if (type == kTypeEnd && decodeEndPacket(packet, length, &s.end)) {
                        s.hasEnd = true;
                        s.endIsLast = true;
                        return true;
                    }
                    if (type == kTypePipelineState && length >= kPipelineStateMagicOffset + 4 &&
                        getLe32(packet + kPipelineStateMagicOffset) == kPipelineStateMagic) {
                        ++s.statePackets;
                        return true;
                    }
                    if (type == kTypeTruth) {
                        Truth truth;
                        if (decodeTruth(packet, length, &truth)) {
                            ++s.truthPackets;
                            return true;
                        }
                    }
                    Marker marker;
                    if (type == kTypeMarker && decodeMarker(packet, length, &marker)) {
                        s.markers.push_back(std::move(marker));
                        return true;
                    }
                    ++s.unknownPackets;
                    return true;
                },
                &s.problem);
        if (result != 0) return result;
    }
    return 0;
}

double durationSeconds(const RecordingSummary& s) {
    if (s.frames < 2 || s.lastTimestampNs <= s.firstTimestampNs) return 0;
    return double(s.lastTimestampNs - s.firstTimestampNs) / 1e9;
}

double measuredRateHz(const RecordingSummary& s) {
    const double seconds = durationSeconds(s);
    if (seconds <= 0 || s.lastFrame <= s.firstFrame) return 0;
    return double(s.lastFrame - s.firstFrame) / seconds;
}

bool splitSegmentName(const std::string& path, std::string* base, uint64_t* number) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0 || path.size() - dot - 1 < 6) return false;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && dot < slash) return false;
    uint64_t value = 0;
    for (size_t i = dot + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9' || value > UINT64_MAX / 10 - 1) return false;
        value = value * 10 + uint64_t(path[i] - '0');
    }
    *base = path.substr(0, dot);
    *number = value;
    return true;
}

std::vector<std::string> withRollingLogSegments(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& path : paths) {
        struct stat status;
        if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
            out.push_back(path);
            continue;
        }
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const std::string prefix = slash == std::string::npos ? path : path.substr(slash + 1);
        std::vector<std::pair<uint64_t, std::string>> segments;
        if (DIR* listing = opendir(dir.c_str())) {
            while (const dirent* entry = readdir(listing)) {
                const std::string name = entry->d_name;
                std::string base;
                uint64_t number = 0;
                if (splitSegmentName(name, &base, &number) && base == prefix) {
                    segments.emplace_back(number, slash == std::string::npos
                                                          ? name
                                                          : path.substr(0, slash + 1) + name);
                }
            }
            closedir(listing);
        }
        if (segments.empty()) {
            out.push_back(path);  // read as it is, to say that it is missing
            continue;
        }
        std::sort(segments.begin(), segments.end());
        for (auto& segment : segments) out.push_back(segment.second);
    }
    return out;
}

std::vector<std::vector<std::string>> groupRecordings(const std::vector<std::string>& paths) {
    std::vector<std::vector<std::string>> groups;
    std::map<std::string, size_t> logs;  // base name to its group
    std::map<size_t, std::vector<std::pair<uint64_t, std::string>>> numbered;
    for (const std::string& path : paths) {
        std::string base;
        uint64_t number = 0;
        if (!splitSegmentName(path, &base, &number)) {
            groups.push_back({path});
            continue;
        }
        auto found = logs.find(base);
        if (found == logs.end()) {
            found = logs.emplace(base, groups.size()).first;
            groups.emplace_back();
        }
        numbered[found->second].emplace_back(number, path);
    }
    for (auto& [index, segments] : numbered) {
        std::sort(segments.begin(), segments.end());
        for (auto& segment : segments) groups[index].push_back(segment.second);
    }
    return groups;
}

}  // namespace recordingformat
