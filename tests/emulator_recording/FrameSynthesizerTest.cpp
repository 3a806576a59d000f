/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated controller's frames: raw counts from the panel model, reproducible from the
 * seed, with the touches the pipeline finds in them, and baseline and delta of the same scan.
 */

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>
#include "emulator/recording/FrameSynthesizer.h"
#include "emulator/scenario/Scenario.h"

namespace glintPad {
namespace emulator {
namespace {

using recordingformat::DataKind;
using recordingformat::decodeFrame;
using recordingformat::Frame;

// Drives FrameSynthesizer directly, without the engine or a logger, and decodes the packets it
// renders. panel() gives a small panel that differs only by seed, and run() plays a range of
// scenario frames through a fresh synthesizer, so two calls share no pipeline state. A synthesizer
// is calibrated on the untouched panel first and then renders frames in rising order, because its
// pipeline carries touches from one frame to the next. Baseline and delta packets are derived from
// a raw packet that has already been rendered.
PanelGeometry panel(uint32_t seed) {
    PanelGeometry g;
    g.rows = 16;
    g.columns = 10;
    g.seed = seed;
    return g;
}

// Frames from..to of the default scenario through one synthesizer, as the producer draws them.
std::vector<Frame> run(const PanelGeometry& g, uint64_t from, uint64_t to, Scenario* scenario) {
    FrameSynthesizer synthesizer(g);
    // Done before the first render, so that a finger already present in that frame stands out
    // against an untouched baseline.
    synthesizer.calibrateUntouched(from, PanelConditions());
    std::vector<Frame> frames;
    std::vector<uint8_t> packet(synthesizer.packetSize());
    // The last number is included: 40 to 42 gives three frames.
    for (uint64_t n = from; n <= to; ++n) {
        // A new list for each frame, so contacts from the previous one cannot linger.
        std::vector<Contact> contacts;
        scenario->contactsAt(g.rows, g.columns, g.seed, n, n * 1000, &contacts);
        synthesizer.render(n, n * 1000, contacts, packet.data());
        Frame f;
        EXPECT_TRUE(decodeFrame(packet.data(), packet.size(), &f));
        frames.push_back(f);
    }
    return frames;
}

// Both synthetic fingers are lifted in these frames.
constexpr uint64_t kFingersLifted = 750;

TEST(FrameSynthesizerTest, SameSeedAndFrameNumberGiveTheSameFrame) {
    Scenario scenario;
    // Two separate synthesizers replay the same three frames, so any hidden state or unseeded
    // randomness would show as a difference.
    EXPECT_EQ(run(panel(3), 40, 42, &scenario).back().nodes,
              run(panel(3), 40, 42, &scenario).back().nodes);
    // The next two comparisons change one input at a time, first the seed, then the frame number,
    // to show that each of them matters.
    EXPECT_NE(run(panel(3), 42, 42, &scenario).back().nodes,
              run(panel(4), 42, 42, &scenario).back().nodes);
    EXPECT_NE(run(panel(3), 42, 42, &scenario).back().nodes,
              run(panel(3), 43, 43, &scenario).back().nodes);
}

TEST(FrameSynthesizerTest, AnUntouchedPanelReadsItsOffsetsAndReportsNoTouch) {
    const PanelGeometry g = panel(1);
    Scenario scenario;
    // Starts at a frame where the scenario's own fingers are up, so the panel is bare without
    // changing the scenario.
    const Frame f = run(g, kFingersLifted, kFingersLifted, &scenario).back();
    EXPECT_EQ(f.header.number, kFingersLifted);
    EXPECT_EQ(f.header.rows, 16);
    EXPECT_EQ(f.header.columns, 10);
    EXPECT_EQ(f.touches.size(), 0u);
    const auto [low, high] = std::minmax_element(f.nodes.begin(), f.nodes.end());
    EXPECT_GT(*low, 2000) << "raw counts sit on the panel's offsets, not on zero";
    EXPECT_LT(*high, 4000);
}

TEST(FrameSynthesizerTest, AHeldTouchIsFoundByThePipelineWhereItWasPut) {
    const PanelGeometry g = panel(1);
    Scenario scenario;
    scenario.hold(4, 11);
    // The scenario's fingers are lifted over this range too, which leaves the held touch as the
    // only one to find.
    const std::vector<Frame> frames = run(g, kFingersLifted, kFingersLifted + 5, &scenario);
    for (const Frame& f : frames) {
        // Has to be an ASSERT, since the lines below index the first touch.
        ASSERT_EQ(f.touches.size(), 1u) << "frame " << f.header.number;
        // Noise moves the centroid by a little.
        EXPECT_NEAR(f.touches[0].x, 4 * 256, 32);
        EXPECT_NEAR(f.touches[0].y, 11 * 256, 32);
        EXPECT_GT(f.touches[0].strength, g.touchThreshold);
        EXPECT_EQ(f.touches[0].id, frames[0].touches[0].id) << "one touch, one id";
    }
}

TEST(FrameSynthesizerTest, GlidingFingersAreTrackedAsTheyMove) {
    const PanelGeometry g = panel(5);
    Scenario scenario;
    const std::vector<Frame> frames = run(g, 10, 60, &scenario);
    ASSERT_GE(frames.front().touches.size(), 1u);
    ASSERT_GE(frames.back().touches.size(), 1u);
    // The same id at a different x means that the pipeline followed one finger over the 51 frames
    // instead of reporting a new touch.
    EXPECT_EQ(frames.front().touches[0].id, frames.back().touches[0].id);
    EXPECT_NE(frames.front().touches[0].x, frames.back().touches[0].x);
}

TEST(FrameSynthesizerTest, BaselineAndDeltaPacketsComeFromTheSameScan) {
    const PanelGeometry g = panel(2);
    FrameSynthesizer synthesizer(g);
    synthesizer.calibrateUntouched(100, PanelConditions());
    std::vector<uint8_t> raw(synthesizer.packetSize());
    synthesizer.render(100, 1, {Contact{7, 5, 8, 0.8, 900, ContactKind::kFinger}}, raw.data());
    std::vector<uint8_t> baseline(raw.size());
    std::vector<uint8_t> delta(raw.size());
    // Both kinds are derived from the one raw packet, so the node values can be compared exactly
    // in spite of the noise.
    synthesizer.derive(raw.data(), DataKind::kBaseline, baseline.data());
    synthesizer.derive(raw.data(), DataKind::kDelta, delta.data());
    Frame r, b, d;
    ASSERT_TRUE(decodeFrame(raw.data(), raw.size(), &r));
    ASSERT_TRUE(decodeFrame(baseline.data(), baseline.size(), &b));
    ASSERT_TRUE(decodeFrame(delta.data(), delta.size(), &d));
    EXPECT_EQ(b.header.kind, DataKind::kBaseline);
    EXPECT_EQ(d.header.kind, DataKind::kDelta);
    for (size_t i = 0; i < r.nodes.size(); ++i) ASSERT_EQ(d.nodes[i], r.nodes[i] - b.nodes[i]);
    // The contact lies at column 5, row 8, which is node 8 * 10 + 5 = 85. Its delta should be
    // close to the contact's 900, with 40 counts of leeway.
    EXPECT_NEAR(d.nodes[8 * g.columns + 5], 900, 40);
    EXPECT_EQ(r.touches.size(), 1u);
    EXPECT_EQ(d.touches.size(), 1u) << "every kind carries the frame's touches";
}

TEST(FrameSynthesizerTest, NewParametersGoOnWithThePipelineAndANewShapeIsRefused) {
    PanelGeometry g = panel(1);
    FrameSynthesizer synthesizer(g);
    synthesizer.calibrateUntouched(1, PanelConditions());
    // Taken as a copy, to compare with the pipeline's state after the change.
    const touchpipeline::PipelineState before = synthesizer.pipeline().state();
    // Both thresholds move together, so that release stays below touch.
    g.touchThreshold = 950;
    g.releaseThreshold = 900;
    EXPECT_TRUE(synthesizer.reconfigure(g));
    EXPECT_EQ(before, synthesizer.pipeline().state());
    EXPECT_EQ(950u, synthesizer.pipeline().config().touchThreshold);
    std::vector<uint8_t> raw(synthesizer.packetSize());
    // The previous test renders the same contact under the default threshold and finds one touch;
    // at 950 its 900 no longer suffices.
    synthesizer.render(1, 1, {Contact{7, 5, 8, 0.8, 900, ContactKind::kFinger}}, raw.data());
    EXPECT_EQ(0, synthesizer.lastResult().touchCount) << "900 is below the new threshold";
    // One more row changes the number of nodes, and with it the packet size, so a new synthesizer
    // is needed instead.
    g.rows = 17;
    EXPECT_FALSE(synthesizer.reconfigure(g));
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
