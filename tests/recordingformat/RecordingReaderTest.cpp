/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Summaries over files and rolling-log segments, reading every frame back, and the order a
 * rolling log's segments are read in.
 */

#include <gtest/gtest.h>
#include <recordingformat/Layout.h>
#include <recordingformat/RecordingIndex.h>
#include <recordingformat/RecordingReader.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/Sanitized.h"

namespace recordingformat {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds recordings packet by packet, writes them to a temporary directory and reads them back
// through the summary, the frame walks and the index. Frame numbers drive the expectations: the
// timestamp is the number times 10 ms and the first node is the number itself, so a test can tell
// which frame it was given. Damaged, oversized and non-regular files must end in an error code,
// with the summary's problem saying where. Tests that lower the address-space limit do so in a
// child process, because the limit would otherwise stay in force for the tests that follow.
Bytes frame(uint64_t number, uint32_t dropped = 0, uint32_t checksum = 1,
            DataKind kind = DataKind::kRaw) {
    Frame f;
    f.header.number = number;
    f.header.timestampNs = number * 10000000;  // 100 Hz
    f.header.droppedBefore = dropped;
    f.header.rows = 2;
    f.header.columns = 2;
    f.header.kind = kind;
    f.header.nodesSigned = dataKindIsSigned(kind);
    f.header.configChecksum = checksum;
    f.nodes = {int32_t(number), 1, 2, 3};
    return encodeFrame(f);
}

// No metadata, so a reader learns nothing here about the size of a frame. The tests of length
// limits need this head as well as the one with metadata.
Bytes head() {
    return encodeConfigurationPacket({9, 9, 9, 9}, {});
}

Bytes end(uint64_t written, uint64_t dropped, uint32_t errors) {
    Bytes p(kEndPacketSize);
    encodeEndPacket(EndCounts{written, dropped, errors}, p.data());
    return p;
}

// Gives each test a directory of its own. Whatever a test creates there has to be listed in
// mFiles, since rmdir removes only an empty directory.
class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/recordingformat-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        // A test may have unlinked a file already; the second unlink then just fails and is
        // ignored.
        for (const std::string& f : mFiles) unlink(f.c_str());
        rmdir(mDir.c_str());
    }

    // Joins the packets into one file and returns its path. The last cut bytes are left off to
    // imitate a recording that broke off; cut must not exceed the total, or the unsigned
    // subtraction wraps.
    std::string write(const std::string& name, const std::vector<Bytes>& packets, size_t cut = 0) {
        Bytes all;
        for (const Bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
        all.resize(all.size() - cut);
        const std::string path = mDir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(all.data(), 1, all.size(), f);
        fclose(f);
        mFiles.push_back(path);
        return path;
    }

    std::string mDir;
    std::vector<std::string> mFiles;
};

// The numbers 10, 11, 15, 16, 20 leave two gaps, 12 to 14 and 17 to 19, so six frames are missing.
// The drop count in a frame is a running total: 3 on three frames in a row means three drops, not
// nine.
TEST_F(ReaderTest, SummarisesGapsLossesChecksumsAndTheEnd) {
    const std::string path = write("a.rec", {head(), frame(10), frame(11), frame(15, 3),
                                             frame(16, 3, 2), frame(20, 3, 2), end(4, 3, 1)});
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path, &s), 0);
    EXPECT_TRUE(s.hasConfiguration);
    EXPECT_EQ(s.configurationFields.parameters, (Bytes{9, 9, 9, 9}));
    // Frames are counted from the packets read; the end packet claims 4.
    EXPECT_EQ(s.frames, 5u);
    EXPECT_EQ(s.firstHeader.rows, 2);
    EXPECT_EQ(s.firstFrame, 10u);
    EXPECT_EQ(s.lastFrame, 20u);
    EXPECT_EQ(s.gaps, 2u);
    EXPECT_EQ(s.missingFrames, 6u);
    EXPECT_EQ(s.droppedReported, 3u);  // the logger accounts for three of the six
    EXPECT_EQ(s.checksumChanges, 1u);
    // The checksum goes from 1 to 2 at frame 16, and a change is listed under the first frame that
    // carries the new value.
    EXPECT_EQ(s.checksumChangeFrames, (std::vector<uint64_t>{16}));
    EXPECT_EQ(s.lastHeader.number, 20u);
    EXPECT_TRUE(s.hasEnd);
    EXPECT_TRUE(s.endIsLast);
    EXPECT_EQ(s.end.writeErrors, 1u);
    // From frame 10 to frame 20 at 10 ms each.
    EXPECT_DOUBLE_EQ(durationSeconds(s), 0.1);
    // The rate goes by frame numbers, 10 steps in 0.1 s; counting the four steps between frames
    // present would give 40 Hz.
    EXPECT_NEAR(measuredRateHz(s), 100.0, 1e-9);  // gaps do not lower the rate
}

// The step from 2 to 3 crosses the files and is no gap; only the missing 4 is. The end packet in
// the second file counts as the last of the whole recording.
TEST_F(ReaderTest, SegmentsReadAsOneRecordingWithOneHead) {
    const std::string first = write("log.rec.000002", {head(), frame(1), frame(2)});
    const std::string second = write("log.rec.000003", {head(), frame(3), frame(5), end(4, 0, 0)});
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording({first, second}, &s), 0);
    EXPECT_EQ(s.frames, 4u);
    EXPECT_EQ(s.unknownPackets, 0u) << "the second head is no stray packet";
    EXPECT_FALSE(s.configurationVaries);
    EXPECT_EQ(s.gaps, 1u);
    EXPECT_TRUE(s.endIsLast);

    std::vector<uint64_t> numbers;
    ASSERT_EQ(readFrames({first, second},
                         [&](const Frame& f) {
                             numbers.push_back(f.header.number);
                             // The first node repeats the number, which shows that the nodes
                             // belong to this header.
                             EXPECT_EQ(f.nodes[0], int32_t(f.header.number));
                             return true;
                         }),
              0);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 5}));
}

Bytes truth(uint64_t number, uint16_t id) {
    Truth t;
    t.frameNumber = number;
    t.contacts = {TruthContact{id, TruthKind::kFinger, 256, 512, 800, 256}};
    return encodeTruth(t);
}

Bytes marker(uint64_t number, const std::string& text) {
    return encodeMarker(Marker{number, text});
}

// In the stream a marker comes before the frame it names and a truth after it, so the reader has
// to look past a frame before it can hand that frame over complete. Markers pile up until their
// frame arrives, as the two for frame 4 do.
TEST_F(ReaderTest, FramesComeWithTheirTruthAndMarkersAcrossSegments) {
    // A truth naming another frame is not that frame's; a stray one is skipped as unknown.
    const std::string first = write("t.rec.000001", {head(), marker(1, "start"), frame(1),
                                                     truth(1, 5), frame(2), truth(9, 6)});
    const std::string second = write("t.rec.000002", {head(), frame(3), marker(4, "lift"),
                                                      marker(4, "again"), frame(4), truth(4, 7),
                                                      marker(5, "late"), end(4, 0, 0)});
    std::vector<AnnotatedFrame> seen;
    ASSERT_EQ(readAnnotatedFrames({first, second},
                                  [&](const AnnotatedFrame& f) {
                                      seen.push_back(f);
                                      return true;
                                  }),
              0);
    // Four frames, plus one entry without a frame for the marker left over at the end.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].frame.header.number, 1u);
    ASSERT_TRUE(seen[0].hasTruth);
    EXPECT_EQ(seen[0].truth.contacts.at(0).id, 5);
    ASSERT_EQ(seen[0].markers.size(), 1u);
    EXPECT_EQ(seen[0].markers[0].text, "start");
    EXPECT_FALSE(seen[1].hasTruth) << "frame 2's truth names frame 9";
    EXPECT_FALSE(seen[2].hasTruth);
    EXPECT_TRUE(seen[2].markers.empty());
    EXPECT_EQ(seen[3].frame.header.number, 4u);
    EXPECT_TRUE(seen[3].hasTruth);
    ASSERT_EQ(seen[3].markers.size(), 2u);
    EXPECT_EQ(seen[3].markers[1].text, "again");
    EXPECT_TRUE(seen[4].frame.nodes.empty()) << "a marker with no frame after it";
    EXPECT_EQ(seen[4].markers.at(0).text, "late");

    RecordingSummary s;
    ASSERT_EQ(summarizeRecording({first, second}, &s), 0);
    EXPECT_EQ(s.frames, 4u);
    // All three truth packets are counted, also the one naming frame 9 that was attached to no
    // frame.
    EXPECT_EQ(s.truthPackets, 3u);
    EXPECT_EQ(s.unknownPackets, 0u);
    ASSERT_EQ(s.markers.size(), 4u);
    // Markers are listed in file order across both segments: "start", then "lift" for frame 4.
    EXPECT_EQ(s.markers[1].frameNumber, 4u);

    // Readers of frames alone never see the new packets.
    std::vector<uint64_t> numbers;
    ASSERT_EQ(readFrames({first, second},
                         [&](const Frame& f) {
                             numbers.push_back(f.header.number);
                             return true;
                         }),
              0);
    EXPECT_EQ(numbers, (std::vector<uint64_t>{1, 2, 3, 4}));
}

// The visitor returns true on the first visit and false on the second, so frame 3 is never handed
// over. Stopping early is no error: the result is still 0.
TEST_F(ReaderTest, AnnotatedFramesStopWhenTheVisitorSaysSo) {
    const std::string path = write("s.rec", {head(), frame(1), truth(1, 1), frame(2), frame(3)});
    int visits = 0;
    ASSERT_EQ(readAnnotatedFrames({path}, [&](const AnnotatedFrame&) { return ++visits < 2; }), 0);
    EXPECT_EQ(visits, 2);
}

// The second frame is raw after a delta one, and the third comes after the end packet. Both are
// noted in the summary, while the walk itself succeeds.
TEST_F(ReaderTest, NotesAKindThatChangesAndAnEndThatIsNotLast) {
    const std::string path = write(
            "k.rec", {head(), frame(1, 0, 1, DataKind::kDelta), frame(2), end(2, 0, 0), frame(3)});
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(path, &s), 0);
    EXPECT_EQ(s.firstHeader.kind, DataKind::kDelta);
    EXPECT_TRUE(s.kindVaries);
    EXPECT_TRUE(s.hasEnd);
    EXPECT_FALSE(s.endIsLast);
}

// Three ways for the framing to break at the same place, just after frame 1. The problem names the
// start of the broken packet, not the byte where reading stopped, and the summary keeps what was
// read before it.
TEST_F(ReaderTest, BrokenFramingSaysWhereAndWhy) {
    Bytes badZero = frame(2);
    // A nonzero byte in the word that must be zero, in a packet that is otherwise whole.
    badZero[kZeroOffset] = 1;
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        size_t cut;
        const char* what;
    } cases[] = {
            {"cut.rec", {head(), frame(1), frame(2)}, 5, "the file ends inside a packet"},
            {"zero.rec", {head(), frame(1), badZero}, 0, "second word is not zero"},
            {"short.rec", {head(), frame(1), Bytes(5, 0)}, 0, "inside a packet header"},
    };
    // Where the packet after frame 1 starts, which is the offset expected in all three cases.
    const size_t secondFrameAt = head().size() + frame(1).size();
    for (const Case& c : cases) {
        RecordingSummary s;
        const std::string path = write(c.name, c.packets, c.cut);
        EXPECT_EQ(summarizeRecording(path, &s), -EBADMSG) << c.name;
        EXPECT_EQ(s.problem.file, path);
        EXPECT_EQ(s.problem.offset, secondFrameAt) << c.name;
        EXPECT_NE(s.problem.what.find(c.what), std::string::npos) << s.problem.what;
        EXPECT_EQ(s.frames, 1u) << "what came before is summed up";
    }
    RecordingSummary missing;
    // A file that cannot be opened gives the system's error, kept apart from -EBADMSG for one that
    // opens but does not hold together.
    EXPECT_EQ(summarizeRecording(mDir + "/none.rec", &missing), -ENOENT);
}

// Each path would trap a plain reader in its own way: opening the fifo waits for a writer,
// /dev/zero never ends, and a directory has no bytes to read.
TEST_F(ReaderTest, FileThatIsNoRegularFileIsRefusedWithoutBlockingOrReadingForEver) {
    const std::string fifo = mDir + "/fifo.rec";  // no writer: an open for reading would wait
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Listed by hand because write() did not create it; otherwise the directory could not be
    // removed.
    mFiles.push_back(fifo);
    for (const std::string& path : {fifo, std::string("/dev/zero"), mDir}) {
        RecordingSummary s;
        EXPECT_EQ(summarizeRecording(path, &s), -EBADMSG) << path;
        EXPECT_EQ(s.problem.what, "not a regular file") << path;
    }
}

// A sanitizer's shadow memory does not live within an address-space limit.
#if defined(PANELSQUIRE_SANITIZED)
constexpr bool kAddressSpaceLimitWorks = false;
#else
// A constant and not a conditional around the tests, so that they are compiled in every build and
// skipped when run.
constexpr bool kAddressSpaceLimitWorks = true;
#endif

// Call this only in a process about to exit, as EXPECT_EXIT arranges. It lowers the hard limit
// along with the soft one, and an unprivileged process cannot raise that again. If the limit
// cannot be set, the error returned is not -EBADMSG, so the calling tests fail instead of passing
// without a limit.
int summarizeWithinOneGiB(const std::string& path) {
    const rlimit limit{1ul << 30, 1ul << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return -errno;
    RecordingSummary s;
    return summarizeRecording(path, &s);
}

TEST_F(ReaderTest, LengthBeyondTheFileCostsNoMoreThanTheFileHolds) {
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "needs an address-space limit";
    Bytes claim = frame(1);
    // Only the packet header and four bytes of body remain of the frame.
    claim.resize(kPacketHeaderSize + 4);
    // The top byte of the little-endian length, which makes the claim at least 0xFF000000 bytes.
    claim[kLengthOffset + 3] = 0xFF;  // the length word says almost 4 GiB
    const std::string path = write("claim.rec", {head(), claim});
    // Within 1 GiB of address space, a reader that takes the length word at its word runs
    // out of memory; one that reads what is there finds the packet cut short.
    EXPECT_EXIT(_exit(summarizeWithinOneGiB(path) == -EBADMSG ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

// A head whose metadata says what a frame of a 2 x 2 panel is.
Bytes headWithMetadata() {
    LogMetadata metadata;
    metadata.rows = 2;
    metadata.columns = 2;
    // The size that frame packets are held to in this recording; one of four bytes more is refused
    // below.
    metadata.framePacketSize = static_cast<uint32_t>(framePacketSize(2, 2));
    Bytes encoded(kMetadataMinSize);
    encodeLogMetadata(metadata, encoded.data());
    return encodeConfigurationPacket({9, 9, 9, 9}, encoded);
}

// Only a packet's header, claiming length bytes; the file is then made that long, sparse.
Bytes claimOf(uint32_t type, uint64_t length) {
    // Filled with zeros so that the word required to be zero is, leaving the length as the only
    // thing in question.
    Bytes claim(kPacketHeaderSize, 0);
    // Little-endian, low byte first: a length of 260 is written as 4, 1, 0, 0. Only the low 32
    // bits of length are stored.
    for (int i = 0; i < 4; ++i) {
        claim[kTypeOffset + i] = uint8_t(type >> (8 * i));
        claim[kLengthOffset + i] = uint8_t(length >> (8 * i));
    }
    return claim;
}

// Each type has its own limit. A frame is held to the size in the metadata when there is one and
// to kMaxFramePacketSize otherwise, and a type the reader does not know to kMaxOtherPacketSize.
// The cases exactly at a limit show that the limit itself is still allowed.
TEST_F(ReaderTest, PacketLongerThanItsTypeAllowsIsRefusedBeforeItIsRead) {
    struct Case {
        const char* name;
        Bytes head;
        uint32_t type;
        uint64_t length;
        bool refused;
    } cases[] = {
            {"frame-over-metadata.rec", headWithMetadata(), kTypeFrame, framePacketSize(2, 2) + 4,
             true},
            {"frame-at-metadata.rec", headWithMetadata(), kTypeFrame, framePacketSize(2, 2), false},
            {"frame-no-metadata.rec", head(), kTypeFrame, kMaxFramePacketSize + 4, true},
            {"huge-head.rec", Bytes(), kTypeConfiguration, kMaxConfigurationPacketSize + 4, true},
            {"end.rec", head(), kTypeEnd, kMaxEndPacketSize + 4, true},
            {"marker.rec", head(), kTypeMarker, kMaxMarkerPacketSize + 4, true},
            {"marker-at-limit.rec", head(), kTypeMarker, kMaxMarkerPacketSize, false},
            {"truth.rec", head(), kTypeTruth, kMaxTruthPacketSize + 4, true},
            {"state.rec", head(), kTypePipelineState, kMaxPipelineStatePacketSize + 4, true},
            {"unknown.rec", head(), 0xA0FF, kMaxOtherPacketSize + 4, true},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.name, {c.head, claimOf(c.type, c.length)});
        // Makes the file as long as the claim, with zeros for the body. Without this the packet
        // would be refused for being cut short and the limit would go untested.
        ASSERT_EQ(truncate(path.c_str(), off_t(c.head.size() + c.length)), 0) << c.name;
        RecordingSummary s;
        const int result = summarizeRecording(path, &s);
        if (!c.refused) {
            // The body is nothing but zeros, yet a packet whose length is allowed does not fail
            // the summary.
            EXPECT_EQ(result, 0) << c.name;
            continue;
        }
        EXPECT_EQ(result, -EBADMSG) << c.name;
        // For the huge head this is 0, since nothing comes before it.
        EXPECT_EQ(s.problem.offset, c.head.size()) << c.name;
        EXPECT_EQ(s.problem.what, "a packet is longer than its type allows") << c.name;
    }
}

TEST_F(ReaderTest, SparseFileClaimingGigabytesIsRefusedWithinLittleMemory) {
    if (!kAddressSpaceLimitWorks) GTEST_SKIP() << "needs an address-space limit";
    // 4 GiB apparent, a few KiB on disk: the length word is "true" to the file's size.
    const Bytes at = headWithMetadata();
    const std::string path = write("sparse.rec", {at, claimOf(kTypeFrame, 0xFFFFFFF0u)});
    // 0xFFFFFFF0 is 16 bytes short of 4 GiB. The file really has that size, so comparing the
    // length word with the file's size would not catch it.
    ASSERT_EQ(truncate(path.c_str(), off_t(at.size()) + 0xFFFFFFF0ll), 0);
    EXPECT_EXIT(_exit(summarizeWithinOneGiB(path) == -EBADMSG ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

// A name is replaced by its numbered segments, in number order. A suffix that is no number and a
// different base name are left out. A file without segments stays as given, and so does a missing
// one, so that opening it later can report the error.
TEST_F(ReaderTest, ARollingLogsNameStandsForItsSegments) {
    const std::string first = write("roll.rec.000002", {head(), frame(1)});
    const std::string second = write("roll.rec.000010", {head(), frame(2)});
    write("roll.rec.other", {head()});
    write("rollx.rec.000001", {head()});
    const std::string alone = write("alone.rec", {head(), frame(1)});
    const std::string missing = mDir + "/missing.rec";
    EXPECT_EQ(withRollingLogSegments({mDir + "/roll.rec", alone, missing}),
              (std::vector<std::string>{first, second, alone, missing}));
}

// A group takes the place of the first of its segments to be seen, here second in the list, and is
// sorted by number within. Six digits or more make a segment number, so 1000000 belongs to the log
// while 12 does not.
TEST(GroupRecordingsTest, PutsSegmentsTogetherInNumberOrder) {
    const std::vector<std::vector<std::string>> expected = {
            {"a.rec"},
            {"d/log.rec.000009", "d/log.rec.000010", "d/log.rec.1000000"},
            {"b.rec.12"},  // too few digits for a segment
            {"other.000001"},
    };
    EXPECT_EQ(groupRecordings({"a.rec", "d/log.rec.000010", "b.rec.12", "d/log.rec.1000000",
                               "other.000001", "d/log.rec.000009"}),
              expected);
    std::string base;
    uint64_t number = 0;
    // Digits in a directory's name do not count; they must end the file's own name.
    EXPECT_FALSE(splitSegmentName("dir.000001/file", &base, &number));
    EXPECT_FALSE(splitSegmentName("log.rec.00000x", &base, &number));
    ASSERT_TRUE(splitSegmentName("log.rec.000042", &base, &number));
    EXPECT_EQ(base, "log.rec");
    EXPECT_EQ(number, 42u);
}

// The index's nodes are those readFrames widens, frame for frame, across segments and
// the other packets between frames, and its reads span more than one step.
TEST_F(ReaderTest, IndexReadsAnyRunOfFramesAsReadFramesDoes) {
    // A 20-byte packet of a type the reader does not know, used to make the distance between
    // frames uneven.
    Bytes unknown(20, 0);
    unknown[0] = 0x77;
    unknown[kLengthOffset] = 20;
    std::vector<Bytes> first = {head()};
    // Enough frames that their bytes exceed one read step by about a hundred frames, so reading
    // the whole run has to join several reads.
    const uint64_t perSegment = RecordingIndex::kReadStep / frame(0).size() + 100;
    for (uint64_t n = 0; n < perSegment; ++n) {
        first.push_back(frame(n));
        if (n % 1000 == 0) first.push_back(unknown);
    }
    const std::string a = write("log.rec.000001", first);
    const std::string b = write("log.rec.000002", {head(), frame(perSegment), unknown,
                                                   frame(perSegment + 1), end(3, 0, 0)});
    std::vector<std::pair<uint32_t, size_t>> others;  // type, frames before it
    RecordingIndex index;
    ASSERT_EQ(index.build({a, b},
                          [&](const IndexedPacket& p) {
                              // Packets that are no frames come with a null frame, and frameIndex
                              // is then the number of frames before them, counted across segments.
                              if (p.frame == nullptr) others.emplace_back(p.type, p.frameIndex);
                              return true;
                          }),
              0);
    ASSERT_EQ(index.frames(), perSegment + 2);
    EXPECT_EQ(others.front(), std::make_pair(kTypeConfiguration, size_t(0)));
    // The unknown packet written right after frame 0 has one frame before it.
    EXPECT_EQ(others[1], std::make_pair(uint32_t(0x77), size_t(1)));
    EXPECT_EQ(others.back(), std::make_pair(kTypeEnd, size_t(perSegment + 2)));

    std::vector<int32_t> expected;
    ASSERT_EQ(readFrames({a, b},
                         [&](const Frame& f) {
                             expected.insert(expected.end(), f.nodes.begin(), f.nodes.end());
                             return true;
                         }),
              0);
    // The runs are: everything; five frames of which three end the first segment and two begin the
    // second; a single frame; and an empty run starting just past the last frame, which is
    // allowed.
    for (const auto& [from, count] : std::vector<std::pair<size_t, size_t>>{
                 {0, perSegment + 2}, {perSegment - 3, 5}, {7, 1}, {perSegment + 2, 0}}) {
        // Four nodes for each 2 x 2 frame, in one block without space between frames.
        std::vector<uint16_t> nodes(count * 4);
        ASSERT_EQ(index.readNodes(from, count, 2, 2, nodes.data()), 0) << from;
        for (size_t i = 0; i < nodes.size(); ++i) {
            ASSERT_EQ(int32_t(nodes[i]), expected[from * 4 + i]) << from << " " << i;
        }
    }
}

TEST_F(ReaderTest, IndexRefusesFramesItDoesNotHoldAndFilesThatChanged) {
    const std::string path = write("a.rec", {head(), frame(1), frame(2), frame(3)});
    RecordingIndex index;
    ASSERT_EQ(index.build({path}, nullptr), 0);
    std::vector<uint16_t> nodes(3 * 4);
    // Frames 2 and 3 are asked for, counted from 0, but only 0 to 2 exist.
    EXPECT_EQ(index.readNodes(2, 2, 2, 2, nodes.data()), -ERANGE);
    // The frames are 2 x 2, so a caller expecting 3 x 2 is refused before its buffer would be
    // filled with the wrong shape.
    EXPECT_EQ(index.readNodes(0, 1, 3, 2, nodes.data()), -EINVAL);
    // Unlinked, the file is still the one indexed; cut, it no longer holds the frames.
    ASSERT_EQ(unlink(path.c_str()), 0);
    // The path is gone, so this works only because the index keeps the file open after build().
    EXPECT_EQ(index.readNodes(0, 3, 2, 2, nodes.data()), 0);
    // Node 8 is the first node of the third frame, 2 * 4, and holds that frame's number.
    EXPECT_EQ(nodes[8], 3u);
    const std::string again = write("b.rec", {head(), frame(1), frame(2)});
    RecordingIndex cut;
    ASSERT_EQ(cut.build({again}, nullptr), 0);
    // Leaves frame 1 whole and ten bytes of frame 2, so the first read below still succeeds and
    // the one spanning both frames does not.
    ASSERT_EQ(truncate(again.c_str(), long(head().size() + frame(1).size() + 10)), 0);
    EXPECT_EQ(cut.readNodes(0, 1, 2, 2, nodes.data()), 0);
    EXPECT_EQ(cut.readNodes(0, 2, 2, 2, nodes.data()), -EBADMSG);

    WalkProblem problem;
    EXPECT_EQ(index.build({mDir + "/none.rec"}, nullptr, &problem), -ENOENT);
    EXPECT_EQ(problem.file, mDir + "/none.rec");
    // The index held three frames before; a build that fails leaves it empty and not with the old
    // ones.
    EXPECT_EQ(index.frames(), 0u);
}

}  // namespace
}  // namespace recordingformat
