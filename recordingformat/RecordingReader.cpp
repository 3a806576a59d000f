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
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>

namespace recordingformat {

namespace {

// Bytes asked of the file in one read: large enough that a walk costs what reading the file
// costs, small enough to stay in the cache beside what the visitor does with it.
constexpr size_t kReadStep = 1u << 20;

// Owns one descriptor and closes it when the scope ends, which covers the many early returns of
// the walk. Copying is ruled out because two owners would close the same descriptor twice.
class Fd {
  public:
    Fd() = default;
    ~Fd() {
        if (mFd >= 0) close(mFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd) { mFd = fd; }
    int get() const { return mFd; }

  private:
    int mFd = -1;
};

// A failed fstat counts as size 0, so the caller's bounds check then refuses the packet instead of
// letting it through.
uint64_t fileSizeNow(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

// The file's bytes as one window that slides over it. Nothing is zero-filled: what the
// window holds is only ever what was read. Reads take whole pages of the file into
// page-aligned memory, the cheapest copy the kernel makes.
class Window {
  public:
    explicit Window(int fd) : mFd(fd) {}

    // The pointer holds until the next fill, which may move the bytes or replace the buffer.
    const uint8_t* data() const { return mBuffer.get() + mBegin; }
    size_t size() const { return mEnd - mBegin; }
    // Moves just the start; bytes are not shifted until a fill needs more. n must not exceed
    // size().
    void consume(size_t n) { mBegin += n; }

    // Reads until the window holds at least `want` bytes or the file ends: 0, or a negative
    // errno. Room grows to `want` and a read step at most, so a packet costs no more than
    // its own length.
    int fill(size_t want) {
        const size_t have = size();
        if (have >= want) return 0;
        // What is kept goes just below a page boundary, so the reads after it start on one.
        const size_t keepAt = (kPage - have % kPage) % kPage;
        // With 100 bytes held, keepAt is 3996, so they end at 4096 and the next read lands on a
        // page boundary. With none held, or exactly 4096, keepAt is 0.
        const size_t capacity = keepAt + have + std::max(want - have, kReadStep);
        if (capacity > mCapacity) {
            // aligned_alloc is given a multiple of the alignment, hence the rounding. The held
            // bytes are copied while the old buffer still exists, since the assignment below
            // releases it. If the allocation fails, the window is left as it was.
            Buffer grown(static_cast<uint8_t*>(aligned_alloc(kPage, roundUp(capacity))));
            if (grown == nullptr) return -ENOMEM;
            if (have > 0) memcpy(grown.get() + keepAt, data(), have);
            mBuffer = std::move(grown);
            mCapacity = roundUp(capacity);
        } else if (have > 0) {
            // The old and new places can overlap within the one buffer, which memcpy does not
            // allow.
            memmove(mBuffer.get() + keepAt, data(), have);
        }
        mBegin = keepAt;
        // Set after both branches, because data() still needs the old mBegin while the bytes are
        // being moved.
        mEnd = keepAt + have;
        while (size() < want) {
            const size_t room = (mCapacity - mEnd) / kPage * kPage;
            const ssize_t n = read(mFd, mBuffer.get() + mEnd, room);
            if (n < 0) {
                if (errno == EINTR) continue;
                return -errno;
            }
            // Still a 0 for the caller, who must compare size() with what was wanted to notice
            // that the file ended early.
            if (n == 0) return 0;
            mEnd += static_cast<size_t>(n);
        }
        return 0;
    }

  private:
    static constexpr size_t kPage = 4096;
    // Memory from aligned_alloc has to go back through free; the default deleter of unique_ptr
    // would use delete[].
    struct Free {
        void operator()(uint8_t* p) const { free(p); }
    };
    using Buffer = std::unique_ptr<uint8_t[], Free>;

    // Rounds up to whole pages: 4097 gives 8192, and 4096 stays 4096.
    static size_t roundUp(size_t n) { return (n + kPage - 1) / kPage * kPage; }

    int mFd;
    Buffer mBuffer;
    size_t mCapacity = 0;
    // The bytes from mBegin up to mEnd have been read and not yet consumed; mEnd does not pass
    // mCapacity.
    size_t mBegin = 0;
    size_t mEnd = 0;
};

// Describes a malformed file and returns the matching code in one step, so that checks can return
// its result directly. problem may be null.
int broken(WalkProblem* problem, const std::string& path, uint64_t offset, const char* what) {
    if (problem != nullptr) *problem = WalkProblem{path, offset, what};
    return -EBADMSG;
}

// Opens a regular file for reading; a fifo, a device or a directory is no recording, and
// must neither block the open nor be read without end.
int openRegular(const std::string& path, Fd* file, WalkProblem* problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // problem is not filled here: a failed open comes back as an errno alone, unlike a file of the
    // wrong kind.
    if (fd < 0) return -errno;
    // Handed over before the checks below, so that their early returns close the descriptor too.
    file->reset(fd);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return broken(problem, path, 0, "not a regular file");
    }
    // The flag has served its purpose once the file is open and known to be regular, so the reads
    // go on without it.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A hint for read-ahead; its result is ignored because the walk works without it.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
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
        // Types not listed are bounded as well, so a damaged length word is caught whatever the
        // type word says.
        default:
            return kMaxOtherPacketSize;
    }
}

// A configuration packet's metadata, where it has one, says what a frame of the file is.
size_t frameLimitAfter(const uint8_t* packet, size_t length, size_t limit) {
    ConfigurationPacket configuration;
    // A stated frame size that does not even reach the nodes cannot describe a frame, so the limit
    // in force stays as it is.
    if (!decodeConfigurationPacket(packet, length, &configuration) ||
        !configuration.hasMetadata || configuration.decoded.framePacketSize < kFrameNodesOffset) {
        return limit;
    }
    // The metadata can lower the limit for this file but not raise it above kMaxFramePacketSize.
    return std::min<size_t>(configuration.decoded.framePacketSize, kMaxFramePacketSize);
}

// The walk itself, with the visitor inlined where its type is known: a summary of every
// packet of a large file costs a call a packet less.
template <typename Visit>
int walkPackets(const std::string& path, Visit& visit, WalkProblem* problem) {
    Fd file;
    const int opened = openRegular(path, &file, problem);
    if (opened != 0) return opened;
    // Remembered so that a packet within the size seen here needs no further fstat; the file is
    // asked again only when a packet seems to pass its end.
    const uint64_t fileSize = fileSizeNow(file.get());
    // The widest limit holds until a configuration packet states the file's own frame size.
    size_t frameLimit = kMaxFramePacketSize;
    Window window(file.get());
    uint64_t offset = 0;
    for (;;) {
        // The header is looked at but not consumed, so the later fill(length) counts it in and the
        // visitor gets the packet from its first byte.
        int filled = window.fill(kPacketHeaderSize);
        if (filled != 0) return filled;
        // Nothing left at a packet boundary is the regular end of a recording. A few bytes left,
        // fewer than a header, are an error.
        if (window.size() == 0) return 0;
        if (window.size() < kPacketHeaderSize) {
            return broken(problem, path, offset, "the file ends inside a packet header");
        }
        const uint8_t* head = window.data();
        const uint32_t type = getLe32(head + kTypeOffset);
        const uint32_t length = getLe32(head + kLengthOffset);
        if (getLe32(head + kZeroOffset) != 0) {
            return broken(problem, path, offset, "a packet header's second word is not zero");
        }
        // Also keeps the walk moving: a length of 0 would consume nothing and bring the same
        // packet round again.
        if (length < kPacketHeaderSize) {
            return broken(problem, path, offset, "a packet is shorter than its header");
        }
        // Tested before the window grows, so the memory asked for stays within the limit of the
        // packet's type.
        if (length > packetLimit(type, frameLimit)) {
            return broken(problem, path, offset, "a packet is longer than its type allows");
        }
        // A file that is still being written may have grown since; a packet past its end is
        // found cut short below. Checked before room is made, so that a length word costs no
        // more than the file holds.
        if (offset + length > fileSize && offset + length > fileSizeNow(file.get())) {
            return broken(problem, path, offset, "the file ends inside a packet");
        }
        filled = window.fill(length);
        if (filled != 0) return filled;
        if (window.size() < length) {
            return broken(problem, path, offset, "the file ends inside a packet");
        }
        // Fetched again because the fill may have moved the bytes, after which head must not be
        // used.
        const uint8_t* packet = window.data();
        // Applies from the next packet on, so a configuration packet governs the frames that
        // follow it.
        if (type == kTypeConfiguration) frameLimit = frameLimitAfter(packet, length, frameLimit);
        // A stop returns 0, just like the end of the file, so a caller that must tell the two
        // apart keeps its own flag, as readFrames does. The packet pointer is good only during the
        // visit.
        if (!visit(type, packet, length)) return 0;
        window.consume(length);
        offset += length;
    }
}

}  // namespace

// Passes the visitor as a std::function-like object from outside; summarizeRecording calls
// walkPackets directly so that its lambda can be inlined.
int walkRecording(const std::string& path, const PacketVisitor& visit, WalkProblem* problem) {
    return walkPackets(path, visit, problem);
}

// Decodes each frame into one reused Frame, so a visitor that wants to keep a frame must copy it.
// Frame packets that do not decode are skipped without an error. Both a stop and a full walk
// return 0.
int readFrames(const std::vector<std::string>& segments, const FrameVisitor& visit,
               WalkProblem* problem) {
    bool stopped = false;
    Frame frame;
    for (const std::string& path : segments) {
        int result = walkRecording(
                path,
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    if (type != kTypeFrame || !decodeFrame(packet, length, &frame)) return true;
                    // Recorded outside the lambda, because the loop over segments must end too and
                    // the walk's result does not show a stop.
                    stopped = !visit(frame);
                    return !stopped;
                },
                problem);
        if (result != 0 || stopped) return result;
    }
    return 0;
}

// Delivers each frame one packet late. A frame is held until the next packet shows whether truth
// for it follows; markers are gathered ahead of the frame they are delivered with. For the packets
// marker, frame 7, truth 7, frame 8, the visitor gets frame 7 with its marker and truth when frame
// 8 arrives.
int readAnnotatedFrames(const std::vector<std::string>& segments,
                        const AnnotatedFrameVisitor& visit, WalkProblem* problem) {
    bool stopped = false;
    bool held = false;  // a frame waits for the truth that may follow it
    AnnotatedFrame current;
    std::vector<Marker> markers;
    Truth truth;
    Frame frame;
    // Delivers the held frame, if there is one, and tells whether to go on. held is cleared before
    // the visit, so a frame is not delivered twice.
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
                    // Truth counts only when it comes straight after its frame and carries the
                    // same number. A second truth, or one for another frame, falls through: it
                    // releases the held frame and is then passed over.
                    if (type == kTypeTruth && held && !current.hasTruth &&
                        decodeTruth(packet, length, &truth) &&
                        truth.frameNumber == current.frame.header.number) {
                        current.hasTruth = true;
                        current.truth = std::move(truth);
                        return true;
                    }
                    // Every other packet proves that no truth follows directly, so the held frame
                    // goes out before this packet is looked at. A marker after a frame therefore
                    // belongs to the next frame.
                    if (!flush()) return false;
                    Marker marker;
                    if (type == kTypeMarker && decodeMarker(packet, length, &marker)) {
                        markers.push_back(std::move(marker));
                        return true;
                    }
                    if (type != kTypeFrame || !decodeFrame(packet, length, &frame)) return true;
                    // Swapped, not moved: both keep their room for the next frame.
                    std::swap(current.frame, frame);
                    // current is reused, so what the last frame left in it must be cleared or it
                    // would show up with this one.
                    current.hasTruth = false;
                    current.truth = Truth();
                    current.markers = std::move(markers);
                    // A moved-from vector has unspecified content, so it is emptied explicitly
                    // before it gathers markers again.
                    markers.clear();
                    held = true;
                    return true;
                },
                problem);
        if (result != 0 || stopped) return result;
        // Truth is not awaited across files: the last frame of a segment goes out before the next
        // segment is opened.
        if (!flush()) return 0;
        // Markers after the last frame have no frame to go with. They are delivered with a
        // default-constructed frame, so a visitor must expect an entry that carries markers and no
        // nodes.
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

// Gathers everything in one pass, with the frame state carried from segment to segment, so a gap
// between two files counts like one inside a file. If a walk fails, the summary keeps what was
// counted up to there and s.problem describes a malformed file.
int summarizeRecording(const std::vector<std::string>& segments, RecordingSummary* summary) {
    *summary = RecordingSummary();
    RecordingSummary& s = *summary;
    uint32_t lastChecksum = 0;
    for (size_t file = 0; file < segments.size(); ++file) {
        uint64_t packetsInFile = 0;
        auto visit =
                [&](uint32_t type, const uint8_t* packet, size_t length) {
                    ++s.packets;
                    ++packetsInFile;
                    s.bytes += length;
                    // Cleared by every packet and set again by an end packet alone, so it is true
                    // at the finish only if the last packet counted was one.
                    s.endIsLast = false;
                    // Each segment starts with the same head; only the first one is kept.
                    if (type == kTypeConfiguration && packetsInFile == 1) {
                        if (file == 0) {
                            // The raw bytes are kept even if decoding fails, because later
                            // segments are compared with them. If the first file began with
                            // another packet, they are empty and a later configuration counts as
                            // varying.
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
                        // The first frame sets the references and is compared with nothing: its
                        // droppedBefore is a starting value and does not add to droppedReported.
                        if (s.frames == 0) {
                            s.frameSize = length;
                            s.firstHeader = frame;
                            s.firstFrame = frame.number;
                            s.firstTimestampNs = frame.timestampNs;
                        } else {
                            if (length != s.frameSize) s.frameSizesVary = true;
                            if (frame.kind != s.firstHeader.kind) s.kindVaries = true;
                            // A step from frame 10 to 14 is one gap with 3 missing frames, 11 to
                            // 13. A number that repeats or goes back is no gap, and the test keeps
                            // the unsigned subtraction from wrapping.
                            if (frame.number > s.lastFrame + 1) {
                                ++s.gaps;
                                s.missingFrames += frame.number - s.lastFrame - 1;
                            }
                            // droppedBefore is treated as a running count, so just its rise is
                            // added: from 5 to 8 adds 3. When it falls, nothing is added and the
                            // lower value becomes the new base.
                            if (frame.droppedBefore > s.lastDropped) {
                                s.droppedReported += frame.droppedBefore - s.lastDropped;
                            }
                            if (frame.configChecksum != lastChecksum) {
                                ++s.checksumChanges;
                                // The count above goes on, while the list stops at kKeptChanges
                                // and so bounds its memory.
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
                    // The length is tested first, so that the four bytes of the magic are known to
                    // lie inside the packet before they are read.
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
                    // Also reached by packets of a known type whose content did not decode, not
                    // just by types without a branch above.
                    ++s.unknownPackets;
                    return true;
                };
        int result = walkPackets(segments[file], visit, &s.problem);
        if (result != 0) return result;
    }
    return 0;
}

double durationSeconds(const RecordingSummary& s) {
    // Timestamps are unsigned, so an end at or before the start must be caught before the
    // subtraction, which would wrap to a huge duration.
    if (s.frames < 2 || s.lastTimestampNs <= s.firstTimestampNs) return 0;
    return double(s.lastTimestampNs - s.firstTimestampNs) / 1e9;
}

// Divides the advance in frame numbers, not the count of frames read, so missing frames do not
// lower the rate. Frames 100 to 700 over 5 seconds give 120 Hz. Returns 0 where the duration or
// the numbers do not advance.
double measuredRateHz(const RecordingSummary& s) {
    const double seconds = durationSeconds(s);
    if (seconds <= 0 || s.lastFrame <= s.firstFrame) return 0;
    return double(s.lastFrame - s.firstFrame) / seconds;
}

// Splits at the last dot and wants at least six digits after it: log.000012 gives log and 12,
// while log.12 is refused. The outputs are written only on success.
bool splitSegmentName(const std::string& path, std::string* base, uint64_t* number) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot == 0 || path.size() - dot - 1 < 6) return false;
    const size_t slash = path.rfind('/');
    // A dot in a directory name, as in a.b/log, does not start a segment number.
    if (slash != std::string::npos && dot < slash) return false;
    uint64_t value = 0;
    for (size_t i = dot + 1; i < path.size(); ++i) {
        // Refusing before the multiplication leaves room for another digit, so value * 10 + 9
        // still fits in 64 bits.
        if (path[i] < '0' || path[i] > '9' || value > UINT64_MAX / 10 - 1) return false;
        value = value * 10 + uint64_t(path[i] - '0');
    }
    *base = path.substr(0, dot);
    *number = value;
    return true;
}

// Replaces a log's base name that does not exist as a file by its numbered segments in order.
// Other paths keep their place and are passed on unchanged.
std::vector<std::string> withRollingLogSegments(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& path : paths) {
        struct stat status;
        // errno is looked at only after lstat has failed. A path that fails for a reason other
        // than being absent is kept, so that reading it reports that reason. lstat does not follow
        // links, so a dangling link counts as present.
        if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
            out.push_back(path);
            continue;
        }
        const size_t slash = path.rfind('/');
        // The slash stays on, so that a file directly under the root is looked up in "/" and not
        // in an empty path.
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
        // Pairs sort by number first. By name alone, log.1000000 would come before log.999999.
        std::sort(segments.begin(), segments.end());
        for (auto& segment : segments) out.push_back(segment.second);
    }
    return out;
}

// Gathers the segments of one log into a group and gives every other path a group of its own.
// Groups stand in the order in which their first path appears. The base keeps its directory, so
// logs of the same name in different directories stay apart.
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
            // The group's place is reserved empty here and filled after the loop. Its index stays
            // right because groups are only appended.
            found = logs.emplace(base, groups.size()).first;
            groups.emplace_back();
        }
        numbered[found->second].emplace_back(number, path);
    }
    // Sorted once all paths are in, so segments may be given in any order, even mixed with other
    // recordings.
    for (auto& [index, segments] : numbered) {
        std::sort(segments.begin(), segments.end());
        for (auto& segment : segments) groups[index].push_back(segment.second);
    }
    return groups;
}

}  // namespace recordingformat
