/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration block as the pipeline reads it, the pipeline-state packet, and re-runs of
 * recordings written with them.
 */

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <touchpipeline/Rerun.h>

#include "PipelineFixture.h"

namespace touchpipeline {
namespace {

using namespace recordingformat;

// A block in the controller's order: rows, columns, rate, touch, release, noise, maxTouches,
// scan frequency, weight, edge, palm area, seed.
std::vector<uint8_t> block(std::array<uint32_t, 12> values) {
    // The twelve values fill bytes 8 to 55, value i at 8 + 4 * i, behind the magic, the version
    // (1) and the value count (12). The checksum at 56 covers all that stands in front of it, so
    // it has to be written last. A test that changes a byte afterwards has to compute it again, or
    // the block counts as damaged.
    std::vector<uint8_t> b(kConfigBlockSize);
    putLe32(b.data(), kConfigBlockMagic);
    putLe16(b.data() + 4, 1);
    putLe16(b.data() + 6, 12);
    for (size_t i = 0; i < 12; ++i) putLe32(b.data() + 8 + 4 * i, values[i]);
    putLe32(b.data() + 56, static_cast<uint32_t>(crc32(0, b.data(), 56)));
    return b;
}

// Tests spoil single values by index: 3 is the touch threshold (200), 4 the release threshold
// (150), 6 the number of touches (10).
const std::array<uint32_t, 12> kDefaults = {32, 18, 120, 200, 150, 8, 10, 200, 16, 1, 12, 1};

// The twelve values all differ, so a parameter read from a neighbour's place cannot pass by
// chance.
TEST(ConfigBlockTest, ReadsThePipelinesParametersInTheirPlaces) {
    const std::vector<uint8_t> b = block({24, 40, 480, 300, 120, 8, 4, 200, 9, 2, 20, 7});
    PipelineConfig c;
    ASSERT_EQ(0, decodeConfigBlock(b.data(), b.size(), &c));
    EXPECT_EQ(24u, c.rows);
    EXPECT_EQ(40u, c.columns);
    EXPECT_EQ(300u, c.touchThreshold);
    EXPECT_EQ(120u, c.releaseThreshold);
    EXPECT_EQ(4u, c.maxTouches);
    EXPECT_EQ(9u, c.baselineFilterWeight);
    EXPECT_EQ(2u, c.edgeRejectNodes);
    EXPECT_EQ(20u, c.palmRejectionArea);
    // The configuration's checksum is the one stored in the block itself, which ties recorded
    // frames to the block they were made with.
    EXPECT_EQ(getLe32(b.data() + 56), c.configChecksum);
    // The built-in defaults' checksum, as the controller documents it.
    const std::vector<uint8_t> d = block(kDefaults);
    ASSERT_EQ(0, decodeConfigBlock(d.data(), d.size(), &c));
    EXPECT_EQ(0xd28750d8u, c.configChecksum);
}

// Each case starts from a sound block and breaks one thing, so the error code can be put down to
// that one thing: size, damage, version or values.
TEST(ConfigBlockTest, RefusesWhatIsNoSoundBlock) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> spoil;
        int result;
    } cases[] = {
            {"short", [](std::vector<uint8_t>* b) { b->pop_back(); }, -EMSGSIZE},
            {"magic", [](std::vector<uint8_t>* b) { (*b)[0] ^= 1; }, -EBADMSG},
            {"checksum", [](std::vector<uint8_t>* b) { (*b)[20] ^= 1; }, -EBADMSG},
            {"version",
             [](std::vector<uint8_t>* b) {
                 *b = block(kDefaults);
                 (*b)[4] = 2;
                 // Sealed again after the version byte changed, so that the version is all that is
                 // wrong. With the old checksum this would also be a damaged block, which the case
                 // above expects as -EBADMSG.
                 putLe32(b->data() + 56, static_cast<uint32_t>(crc32(0, b->data(), 56)));
             },
             -EPROTO},
            {"release above touch",
             [](std::vector<uint8_t>* b) {
                 auto v = kDefaults;
                 // One above the touch threshold of 200. block() computes the checksum over the
                 // changed values, so only their meaning is left to object to.
                 v[4] = 201;
                 *b = block(v);
             },
             -EINVAL},
            {"no touches",
             [](std::vector<uint8_t>* b) {
                 auto v = kDefaults;
                 v[6] = 0;
                 *b = block(v);
             },
             -EINVAL},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = block(kDefaults);
        c.spoil(&b);
        PipelineConfig config;
        // A marker the block does not hold (its rows are 32): if a refused block were written to
        // the configuration even in part, the 7 would be gone.
        config.rows = 7;
        EXPECT_EQ(c.result, decodeConfigBlock(b.data(), b.size(), &config)) << c.what;
        EXPECT_EQ(7u, config.rows) << c.what << ": left alone";
    }
}

// A 5 by 7 state with no field left at a value that could pass for a default. The 35 baselines run
// from 700000 to 710234, too large for 16 bits, so storing them too narrow would show. nextId is
// one past the highest id in use.
PipelineState sampleState() {
    PipelineState s = initialState(5, 7);
    for (size_t i = 0; i < s.baseline.size(); ++i) s.baseline[i] = int32_t(700000 + i * 301);
    s.calibrationFramesLeft = 3;
    s.nextId = 41;
    s.touches = {{39, 512, 700, 800}, {40, 1200, 300, 260}};
    return s;
}

// Size, type and length field are checked on the encoded bytes before decoding, since an encoder
// and a decoder that share a mistake would still agree with each other.
TEST(StatePacketTest, RoundTripsWithAndWithoutAConfigurationBlock) {
    for (bool withBlock : {false, true}) {
        StatePacketFields fields;
        // Needs 33 bits, so a frame number cut to 32 bits would not come back.
        fields.frameNumber = 0x123456789ull;
        fields.state = sampleState();
        if (withBlock) fields.configBlock = block(kDefaults);
        const std::vector<uint8_t> packet = encodeStatePacket(fields);
        ASSERT_EQ(statePacketSize(5, 7, withBlock), packet.size());
        EXPECT_EQ(kTypePipelineState, getLe32(packet.data()));
        // The length at offset 8 counts the whole packet, its own header included.
        EXPECT_EQ(packet.size(), getLe32(packet.data() + 8));
        StatePacketFields back;
        ASSERT_TRUE(decodeStatePacket(packet.data(), packet.size(), &back)) << withBlock;
        EXPECT_EQ(fields.frameNumber, back.frameNumber);
        EXPECT_EQ(fields.state, back.state);
        // Without a block both sides must be empty: a decoder may not make one up.
        EXPECT_EQ(fields.configBlock, back.configBlock);
    }
}

// Each case overwrites one field at its fixed offset in a packet that is otherwise sound. The
// offsets are written out here, so a change to the packet's layout has to be followed in this
// table, or a case would spoil some other field than the one it names.
TEST(StatePacketTest, RefusesMalformedPackets) {
    StatePacketFields fields;
    fields.state = sampleState();
    const std::vector<uint8_t> good = encodeStatePacket(fields);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> spoil;
    } cases[] = {
            {"cut short", [](std::vector<uint8_t>* p) { p->resize(p->size() - 4); }},
            {"another type", [](std::vector<uint8_t>* p) { putLe32(p->data(), kTypeFrame); }},
            {"another magic", [](std::vector<uint8_t>* p) { (*p)[12] ^= 1; }},
            {"another version", [](std::vector<uint8_t>* p) { putLe16(p->data() + 16, 2); }},
            {"more rows than its length",
             [](std::vector<uint8_t>* p) { putLe16(p->data() + 18, 6); }},
            {"eleven touches", [](std::vector<uint8_t>* p) { putLe16(p->data() + 22, 11); }},
            {"a touch without an id", [](std::vector<uint8_t>* p) { putLe16(p->data() + 40, 0); }},
            {"a calibration too long", [](std::vector<uint8_t>* p) { putLe16(p->data() + 24, 9); }},
            {"a block of odd size", [](std::vector<uint8_t>* p) { putLe16(p->data() + 36, 12); }},
            {"a negative baseline",
             [](std::vector<uint8_t>* p) { putLe32(p->data() + p->size() - 4, 0xFFFFFFFF); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p = good;
        c.spoil(&p);
        // The packet cut short keeps its encoded length and so claims four bytes more than it has.
        // In the other cases length and size agree, so the length cannot be what gets them
        // refused.
        if (std::string(c.what) != "cut short") putLe32(p.data() + 8, uint32_t(p.size()));
        StatePacketFields out;
        EXPECT_FALSE(decodeStatePacket(p.data(), p.size(), &out)) << c.what;
    }
}

// A recording written as the emulator writes one: the configuration packet, then frames with
// the touches the pipeline found, a state packet in front of the first frame and of frame 30.
class RerunTest : public ::testing::Test {
  protected:
    // mkdtemp() replaces the X's in place, so the name must be a writable array and not a pointer
    // to a literal.
    void SetUp() override {
        char name[] = "/tmp/touchpipeline-rerun-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(name));
        mDir = name;
    }
    // rmdir() removes empty directories only, so the files have to go first; write() notes each
    // path for this.
    void TearDown() override {
        for (const std::string& f : mFiles) unlink(f.c_str());
        rmdir(mDir.c_str());
    }

    // Runs a live pipeline over synthetic frames and records its results as it goes. After frame
    // number 30 it calibrates, with or without states, but only a state packet carries that into
    // the recording.
    std::string write(const std::string& name, bool withStates, int frames) {
        const std::string path = mDir + "/" + name;
        mFiles.push_back(path);
        FILE* f = fopen(path.c_str(), "wb");
        auto put = [f](const std::vector<uint8_t>& bytes) {
            fwrite(bytes.data(), 1, bytes.size(), f);
        };
        const std::vector<uint8_t> configBlock =
                block({10, 12, 120, 200, 150, 8, 10, 200, 16, 1, 12, 1});
        PipelineConfig config;
        // Decoded from the same bytes that go into the file, so the checksum put in every frame
        // header below matches the recorded block.
        decodeConfigBlock(configBlock.data(), configBlock.size(), &config);
        put(encodeConfigurationPacket(configBlock, {}));
        SyntheticPanel panel(10, 12);
        TouchPipeline pipeline(config);
        for (int i = 0; i < frames; ++i) {
            // Taken before process(), so the packet holds the state its frame starts from. Index
            // 30 is frame number 31, the first one after the calibrate() at the end of this loop.
            if (withStates && (i == 0 || i == 30)) {
                StatePacketFields fields;
                fields.frameNumber = uint64_t(i + 1);
                fields.state = pipeline.state();
                fields.configBlock = configBlock;
                put(encodeStatePacket(fields));
            }
            // Two moving fingers on noise, so that positions and ids are put to the test. They
            // pass each other: at i = 35 both are at column 5.5, in rows 5.8 and 7.
            const std::vector<uint16_t> raw =
                    panel.frame({{2 + i * 0.1, 3 + i * 0.08, 500}, {9 - i * 0.1, 7, 400}}, 7);
            FrameResult result;
            pipeline.process(raw.data(), raw.size(), &result);
            Frame frame;
            frame.header.number = uint64_t(i + 1);
            frame.header.rows = 10;
            frame.header.columns = 12;
            frame.header.configChecksum = config.configChecksum;
            frame.nodes.assign(raw.begin(), raw.end());
            // Only the first touchCount entries of the result are touches of this frame.
            frame.touches.assign(result.touches.begin(),
                                 result.touches.begin() + result.touchCount);
            put(encodeFrame(frame));
            if (i == 29) pipeline.calibrate();  // what the next state packet has to carry
        }
        fclose(f);
        return path;
    }

    std::string mDir;
    std::vector<std::string> mFiles;
};

// Exact equality, slot by slot and in order; the same touches in another order count as different.
// The counts are compared first, which also keeps the index inside the recorded list.
bool sameTouches(const Frame& recorded, const FrameResult& rerun) {
    if (recorded.touches.size() != rerun.touchCount) return false;
    for (size_t i = 0; i < rerun.touchCount; ++i) {
        const TouchSlot& a = recorded.touches[i];
        const TouchSlot& b = rerun.touches[i];
        if (a.id != b.id || a.x != b.x || a.y != b.y || a.strength != b.strength) return false;
    }
    return true;
}

// With no configuration passed, the recording's own is used. The calibration after frame 30
// reaches the re-run only through the second state packet, so frame 31 onwards matches only if
// that packet is applied.
TEST_F(RerunTest, AReRunFromTheRecordedStatesGivesBackEveryTouch) {
    const std::string path = write("states.rec", true, 60);
    uint64_t touched = 0;
    uint64_t mismatches = 0;
    RerunSummary summary;
    ASSERT_EQ(0, rerunRecording(
                         {path},
                         [&](const Frame& recorded, const FrameResult& rerun) {
                             touched += recorded.touches.size();
                             mismatches += !sameTouches(recorded, rerun);
                             return true;
                         },
                         nullptr, &summary));
    EXPECT_EQ(60u, summary.frames);
    EXPECT_EQ(2u, summary.statePackets);
    EXPECT_EQ(0u, mismatches);
    // Shows that there was something to compare: two runs without touches would agree as well. Two
    // fingers give more than one touch per frame on average, even with the calibration frames that
    // report none.
    EXPECT_GT(touched, 60u);
}

// Forty frames reach past the calibration after frame 30, so the two runs have room to part.
TEST_F(RerunTest, ARecordingWithoutStatesReRunsFromAFreshPipeline) {
    const std::string path = write("old.rec", false, 40);
    uint64_t mismatches = 0;
    RerunSummary summary;
    ASSERT_EQ(0, rerunRecording(
                         {path},
                         [&](const Frame& recorded, const FrameResult& rerun) {
                             mismatches += !sameTouches(recorded, rerun);
                             return true;
                         },
                         nullptr, &summary));
    EXPECT_EQ(40u, summary.frames);
    EXPECT_EQ(0u, summary.statePackets);
    // The writer started fresh too and calibrated after frame 30, which the re-run cannot know.
    EXPECT_GT(mismatches, 0u);
}

TEST_F(RerunTest, AnotherConfigurationReRunsWithItsOwnParameters) {
    const std::string path = write("other.rec", true, 60);
    PipelineConfig strict;
    strict.rows = 10;
    strict.columns = 12;
    // The blobs of 500 and 400 stay far below both thresholds even where they overlap, so no touch
    // can start and none taken over from a recorded state could be held.
    strict.touchThreshold = 4000;
    strict.releaseThreshold = 3000;
    uint64_t touches = 0;
    ASSERT_EQ(0, rerunRecording(
                         {path},
                         [&](const Frame&, const FrameResult& rerun) {
                             touches += rerun.touchCount;
                             return true;
                         },
                         &strict));
    EXPECT_EQ(0u, touches);

    // A shape that does not fit is no error: the call returns 0 and counts all 60 frames as
    // skipped.
    strict.rows = 11;
    RerunSummary summary;
    ASSERT_EQ(0, rerunRecording(
                         {path}, [&](const Frame&, const FrameResult&) { return true; }, &strict,
                         &summary));
    EXPECT_EQ(60u, summary.skippedFrames) << "a configuration of another shape re-runs nothing";
    // Now above the touch threshold of 4000. The rows still do not fit, but the call before shows
    // that this alone gives 0, so -EINVAL comes from the thresholds.
    strict.releaseThreshold = 5000;
    EXPECT_EQ(-EINVAL,
              rerunRecording(
                      {path}, [&](const Frame&, const FrameResult&) { return true; }, &strict));
}

}  // namespace
}  // namespace touchpipeline
