/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Synthetic frames: reproducible from the seed, fingers and injected touches as touches.
 */

#include <gtest/gtest.h>

#include <algorithm>

#include <recordingformat/Layout.h>
#include <recordingformat/LittleEndian.h>
#include <recordingformat/RecordingReader.h>
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/scenario/Scenario.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::decodeFrameHeader;
using recordingformat::FrameHeader;
using recordingformat::getLe16;
using recordingformat::getLe32;

PanelGeometry panel(uint32_t seed) {
    PanelGeometry g;
    g.rows = 16;
    g.columns = 10;
    g.seed = seed;
    return g;
}

struct Held {
    uint16_t column;
    uint16_t row;
};

// The default scenario's frame, with touches held at nodes as event 4 holds them.
std::vector<uint8_t> render(const PanelGeometry& g, uint64_t frame,
                            const std::vector<Held>& held = {}) {
    Scenario scenario;
    for (const Held& h : held) scenario.hold(h.column, h.row);
    std::vector<Contact> contacts;
    scenario.contactsAt(g.rows, g.columns, g.seed, frame, 1000, &contacts);
    FrameSynthesizer synthesizer(g);
    std::vector<uint8_t> packet(synthesizer.packetSize());
    synthesizer.render(frame, 1000, contacts, packet.data());
    return packet;
}

uint16_t node(const std::vector<uint8_t>& packet, const PanelGeometry& g, int row, int column) {
    return getLe16(
            &packet[recordingformat::kFrameNodesOffset + 2 * (size_t(row) * g.columns + column)]);
}

TEST(FrameSynthesizerTest, SameSeedAndFrameNumberGiveTheSameFrame) {
    EXPECT_EQ(render(panel(3), 42), render(panel(3), 42));
    EXPECT_NE(render(panel(3), 42), render(panel(4), 42));
    EXPECT_NE(render(panel(3), 42), render(panel(3), 43));
}

// Both synthetic fingers are lifted in this frame.
constexpr uint64_t kFingersLifted = 750;

TEST(FrameSynthesizerTest, LiftedFingersLeaveAWellFormedFrameOfNoiseOnly) {
    const PanelGeometry g = panel(1);
    const std::vector<uint8_t> packet = render(g, kFingersLifted);
    FrameHeader header;
    ASSERT_TRUE(decodeFrameHeader(packet.data(), packet.size(), &header));
    EXPECT_EQ(header.number, kFingersLifted);
    EXPECT_EQ(header.rows, 16);
    EXPECT_EQ(header.columns, 10);
    EXPECT_EQ(header.touchCount, 0);
    EXPECT_EQ(getLe32(&packet[recordingformat::kLengthOffset]), packet.size());
    uint16_t highest = 0;
    for (int r = 0; r < g.rows; ++r) {
        for (int c = 0; c < g.columns; ++c) highest = std::max(highest, node(packet, g, r, c));
    }
    EXPECT_LE(highest, g.noiseLevel);
    EXPECT_GT(highest, 0) << "a noise floor, not a blank panel";
}

TEST(FrameSynthesizerTest, InjectedTouchIsDrawnAndReportedWhereItWasPut) {
    const PanelGeometry g = panel(1);
    const std::vector<uint8_t> packet = render(g, kFingersLifted, {{4, 11}});
    EXPECT_GT(node(packet, g, 11, 4), g.touchThreshold);
    EXPECT_LE(node(packet, g, 0, 0), g.noiseLevel);
    ASSERT_EQ(getLe16(&packet[recordingformat::kFrameTouchCountOffset]), 1);
    const uint8_t* slot = &packet[recordingformat::touchSlotsOffset(g.rows, g.columns)];
    EXPECT_EQ(getLe16(slot + 2), 4 * 256);
    EXPECT_EQ(getLe16(slot + 4), 11 * 256);
    EXPECT_GT(getLe16(slot + 6), g.touchThreshold);
}

TEST(FrameSynthesizerTest, FingersMoveBetweenFrames) {
    const PanelGeometry g = panel(5);
    const std::vector<uint8_t> a = render(g, 10);
    const std::vector<uint8_t> b = render(g, 60);
    const size_t slots = recordingformat::touchSlotsOffset(g.rows, g.columns);
    ASSERT_GE(getLe16(&a[recordingformat::kFrameTouchCountOffset]), 1);
    ASSERT_GE(getLe16(&b[recordingformat::kFrameTouchCountOffset]), 1);
    EXPECT_NE(getLe32(&a[slots + 2]), getLe32(&b[slots + 2])) << "first touch's x and y";
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
