/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The reader walks packets by their lengths, skips types it does not know, and refuses
 * broken framing.
 */

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/RecordingReader.h>
#include "emulator/recording/FrameSynthesizer.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::putLe32;
using recordingformat::RecordingSummary;
using recordingformat::summarizeRecording;

// A packet whose length word says `length`; never shorter than its header.
std::vector<uint8_t> packet(uint32_t type, size_t length) {
    // For a length below the header size the vector still holds a full header, so the reader meets
    // a complete header that claims too little rather than a file that ends early. Bytes after the
    // header keep the 0xAB filler.
    std::vector<uint8_t> p(std::max(length, recordingformat::kPacketHeaderSize), 0xAB);
    putLe32(&p[0], type);
    putLe32(&p[4], 0);
    putLe32(&p[8], static_cast<uint32_t>(length));
    return p;
}

// Rendered by the emulator's own synthesizer, so the reader sees a real frame packet; the panel is
// only 4 by 3 to keep it small.
std::vector<uint8_t> frame(uint64_t number) {
    PanelGeometry g;
    g.rows = 4;
    g.columns = 3;
    FrameSynthesizer synthesizer(g);
    std::vector<uint8_t> p(synthesizer.packetSize());
    synthesizer.render(number, 0, {}, p.data());
    return p;
}

class RecordingReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/emu-reader-XXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        // Only the unique name is needed: writeFile() opens the path again by name.
        close(fd);
        mPath = pattern;
    }
    void TearDown() override { unlink(mPath.c_str()); }

    // Joins the packets without padding and drops the last `cut` bytes. `cut` must not exceed the
    // joined size, or the unsigned subtraction wraps. Mode "wb" truncates, so one test can write
    // the file several times.
    void writeFile(const std::vector<std::vector<uint8_t>>& packets, size_t cut = 0) {
        std::vector<uint8_t> bytes;
        for (const auto& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
        bytes.resize(bytes.size() - cut);
        FILE* f = fopen(mPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    std::string mPath;
};

TEST_F(RecordingReaderTest, SkipsUnknownTypesAndCountsGapsInTheFrameNumbers) {
    // The 17 byte packet leaves the next frame at an odd distance, so only its length word leads
    // there. From 5 to 6 nothing is missing; from 6 to 9, frames 7 and 8 are, hence 2.
    writeFile({packet(recordingformat::kTypeConfiguration, 40), frame(5), packet(0xBEEF, 17),
               frame(6), frame(9)});
    RecordingSummary s;
    ASSERT_EQ(summarizeRecording(mPath, &s), 0);
    EXPECT_EQ(s.configuration.size(), 40u);
    EXPECT_EQ(s.packets, 5u);
    EXPECT_EQ(s.unknownPackets, 1u);
    EXPECT_EQ(s.frames, 3u);
    EXPECT_EQ(s.firstFrame, 5u);
    EXPECT_EQ(s.lastFrame, 9u);
    EXPECT_EQ(s.missingFrames, 2u);
    EXPECT_EQ(s.droppedReported, 0u) << "these gaps were not the logger's";
    EXPECT_FALSE(s.hasEnd);
}

TEST_F(RecordingReaderTest, BrokenFramingIsRefused) {
    std::vector<uint8_t> nonZero = packet(recordingformat::kTypeFrame, 24);
    // Makes the second word 1, which packet() had written as 0.
    nonZero[4] = 1;
    const struct {
        const char* what;
        std::vector<std::vector<uint8_t>> packets;
        // Counted from the end of the file: 3 takes only the tail of the frame, while its size
        // less 5 leaves five bytes of it, too few to reach the length word at offset 8.
        size_t cut;
    } cases[] = {
            {"cut inside a packet", {packet(recordingformat::kTypeConfiguration, 40), frame(1)}, 3},
            {"cut inside a header",
             {packet(recordingformat::kTypeConfiguration, 40), frame(1)},
             frame(1).size() - 5},
            {"length below the header", {packet(recordingformat::kTypeConfiguration, 8)}, 0},
            {"second word not zero", {nonZero}, 0},
    };
    for (const auto& c : cases) {
        writeFile(c.packets, c.cut);
        RecordingSummary s;
        EXPECT_EQ(summarizeRecording(mPath, &s), -EBADMSG) << c.what;
    }
    // An absent file answers with its own error, so a caller can tell it from a damaged one.
    RecordingSummary missing;
    EXPECT_EQ(summarizeRecording(mPath + ".missing", &missing), -ENOENT);
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
