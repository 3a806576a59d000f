/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Seeking one frame by its number: every frame a walk reads is found where the walk found it,
 * through gaps, markers, segments and nodes that imitate a frame's head; numbers that are not
 * there are answered false, so the caller's walk can say why.
 */

#include <gtest/gtest.h>
#include <recordingformat/Annotations.h>
#include <recordingformat/FrameSeek.h>
#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/RecordingReader.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace recordingformat {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kRows = 16;
constexpr uint16_t kColumns = 12;

Bytes frame(uint64_t number, bool imitate = false) {
    Frame f;
    f.header.number = number;
    f.header.timestampNs = number * 1000;
    f.header.rows = kRows;
    f.header.columns = kColumns;
    for (size_t n = 0; n < size_t(kRows) * kColumns; ++n) {
        f.nodes.push_back(int32_t((number * 31 + n * 7) % 4096));
    }
    if (number % 5 == 0) f.touches.push_back(TouchSlot{1, uint16_t(number), 2, 3});
    Bytes packet = encodeFrame(f);
    if (imitate) {
        // The nodes hold what a frame's head is, numbered as a later frame is.
        Bytes fake(kFrameNodesOffset);
        FrameHeader header = f.header;
        header.number = number + 50;
        encodeFrameHeader(header, fake.data());
        std::copy(fake.begin(), fake.end(), packet.begin() + kFrameNodesOffset + 8);
    }
    return packet;
}

class FrameSeekTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/frameseek-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }
    void TearDown() override {
        for (const std::string& f : mFiles) unlink(f.c_str());
        rmdir(mDir.c_str());
    }

    // Frames first..last but those in `gap`, a marker every 97 frames, nodes imitating a
    // head every `imitateEvery` frames (0: none).
    std::string write(const std::string& name, uint64_t first, uint64_t last,
                      std::pair<uint64_t, uint64_t> gap = {0, 0}, uint64_t imitateEvery = 0) {
        const std::string path = mDir + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        const Bytes head = encodeConfigurationPacket({1, 2, 3, 4}, {});
        fwrite(head.data(), 1, head.size(), file);
        for (uint64_t n = first; n <= last; ++n) {
            if (n >= gap.first && n < gap.second) continue;
            if (n % 97 == 0) {
                const Bytes marker = encodeMarker(Marker{n, "mark " + std::to_string(n)});
                fwrite(marker.data(), 1, marker.size(), file);
            }
            const Bytes p = frame(n, imitateEvery != 0 && n % imitateEvery == 0);
            fwrite(p.data(), 1, p.size(), file);
        }
        fclose(file);
        mFiles.push_back(path);
        return path;
    }

    std::string mDir;
    std::vector<std::string> mFiles;
};

// Every frame the walk reads (every third, and the last), found by the seek as the walk read it.
void expectEveryFrameFound(const std::vector<std::string>& segments) {
    size_t count = 0;
    Frame last;
    ASSERT_EQ(0, readFrames(segments, [&](const Frame& walked) {
                  last = walked;
                  if (walked.header.number % 3 != 0) return true;
                  Frame sought;
                  EXPECT_TRUE(seekFrame(segments, walked.header.number, &sought))
                          << walked.header.number;
                  EXPECT_EQ(walked.header.number, sought.header.number);
                  EXPECT_EQ(walked.nodes, sought.nodes) << walked.header.number;
                  EXPECT_EQ(walked.touches.size(), sought.touches.size());
                  ++count;
                  return !::testing::Test::HasFailure();
              }));
    EXPECT_GT(count, 0u);
    Frame sought;
    EXPECT_TRUE(seekFrame(segments, last.header.number, &sought));
    EXPECT_EQ(last.nodes, sought.nodes);
}

TEST_F(FrameSeekTest, FindsEveryFrameAWalkReads) {
    // Some 3 MiB: the search probes before it walks.
    expectEveryFrameFound({write("gaps.rec", 10, 8000, {4000, 4100})});
}

TEST_F(FrameSeekTest, NodesThatImitateAHeadAreNotTakenForOne) {
    expectEveryFrameFound({write("imitations.rec", 1, 6000, {0, 0}, 2)});
}

TEST_F(FrameSeekTest, FindsFramesInEachSegmentOfARollingLog) {
    expectEveryFrameFound({write("roll.rec.000001", 1, 3000), write("roll.rec.000002", 3001, 6000),
                           write("roll.rec.000003", 6001, 6500)});
}

TEST_F(FrameSeekTest, NumbersThatAreNotThereAreAnsweredFalse) {
    const std::string path = write("missing.rec", 100, 7000, {5000, 5003});
    for (uint64_t number : {0ull, 99ull, 5000ull, 5002ull, 7001ull, 1ull << 40}) {
        Frame frame;
        EXPECT_FALSE(seekFrame({path}, number, &frame)) << number;
    }
    Frame frame;
    EXPECT_FALSE(seekFrame({mDir + "/none.rec"}, 100, &frame));
    EXPECT_FALSE(seekFrame({mDir}, 100, &frame)) << "a directory";
}

}  // namespace
}  // namespace recordingformat
