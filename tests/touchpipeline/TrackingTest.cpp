/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Touch ids from frame to frame.
 */

#include <gtest/gtest.h>

#include <map>

#include "PipelineFixture.h"

namespace touchpipeline {
namespace {

// Feeds synthetic blobs through a settled pipeline frame by frame and checks which touch ids and
// slots come out. Each test builds its own Tracker, or one for each case, so no ids carry over
// between them. The pipeline keeps its tracking state between steps, so the order of the step
// calls is part of what is tested.
constexpr uint16_t kRows = 16;
constexpr uint16_t kColumns = 16;

struct Tracker {
    Tracker() : pipeline(configFor(panel)) { settle(&pipeline, &panel); }
    FrameResult step(const std::vector<Blob>& blobs) {
        return touchpipeline::step(&pipeline, &panel, blobs);
    }
    // Must stay declared before pipeline: members are built in this order, and configFor reads the
    // panel while pipeline is being built.
    SyntheticPanel panel{kRows, kColumns};
    TouchPipeline pipeline;
};

// The id of the touch nearest to row y.
uint16_t idNearRow(const FrameResult& r, double y) {
    // Stays 0 when the frame has no touches; with a single touch, that one is returned for any y.
    uint16_t id = 0;
    double best = 1e9;
    for (size_t i = 0; i < r.touchCount; ++i) {
        // Reported y is in 1/256 of a node: 1536 gives row 6.0.
        const double d = std::abs(r.touches[i].y / 256.0 - y);
        if (d < best) {
            best = d;
            id = r.touches[i].id;
        }
    }
    return id;
}

TEST(TrackingTest, CrossingFingersKeepTheirIds) {
    // Two fingers pass each other, rows apart, at 0.25 node a frame.
    for (double apart : {3.0, 2.5}) {
        Tracker t;
        uint16_t upper = 0;
        uint16_t lower = 0;
        for (int i = 0; i <= 40; ++i) {
            // The columns run from 2 to 12 and from 14 to 4, and are equal at frame 24, where both
            // are 8.
            const double x = 2 + i * 0.25;
            const FrameResult r = t.step({{x, 6, 600}, {14 - (x - 2), 6 + apart, 500}});
            // Must hold before the ids are looked up: were the blobs merged into one touch, both
            // rows would find the same id.
            ASSERT_EQ(2, r.touchCount) << "apart " << apart << " frame " << i;
            if (i == 0) {
                upper = idNearRow(r, 6);
                lower = idNearRow(r, 6 + apart);
                ASSERT_NE(upper, lower);
            }
            EXPECT_EQ(upper, idNearRow(r, 6)) << "apart " << apart << " frame " << i;
            EXPECT_EQ(lower, idNearRow(r, 6 + apart)) << "apart " << apart << " frame " << i;
        }
    }
}

TEST(TrackingTest, ALiftAndANewTapGetANewId) {
    Tracker t;
    std::vector<uint16_t> ids;
    for (int tap = 0; tap < 3; ++tap) {
        FrameResult r;
        for (int i = 0; i < 5; ++i) {
            r = t.step({{8, 8, 500}});
            ASSERT_EQ(1, r.touchCount);
            if (i == 0) ids.push_back(r.touches[0].id);
            EXPECT_EQ(ids.back(), r.touches[0].id) << "a held touch keeps its id";
        }
        // The empty frame ends the touch, so the next tap at the same spot counts as new.
        EXPECT_EQ(0, t.step({}).touchCount);
    }
    EXPECT_NE(0, ids[0]);
    EXPECT_LT(ids[0], ids[1]);
    EXPECT_LT(ids[1], ids[2]) << "an id just lifted is not given again";
}

TEST(TrackingTest, AJumpPastTheMatchDistanceIsANewTouch) {
    struct Case {
        double jump;  // nodes
        // The match distance is only bracketed here, between 3.5 and 5 nodes.
        bool sameId;
    } cases[] = {{1, true}, {3.5, true}, {5, false}};
    for (const Case& c : cases) {
        Tracker t;
        const FrameResult before = t.step({{4, 8, 500}});
        const FrameResult after = t.step({{4 + c.jump, 8, 500}});
        ASSERT_EQ(1, before.touchCount);
        ASSERT_EQ(1, after.touchCount);
        EXPECT_EQ(c.sameId, before.touches[0].id == after.touches[0].id) << "jump " << c.jump;
    }
}

TEST(TrackingTest, IdsWrapPastTheLargestAndSkipZeroAndTheIdsHeld) {
    Tracker t;
    // The state is read, changed and put back whole, so only the counter differs.
    PipelineState state = t.pipeline.state();
    state.nextId = 65534;
    ASSERT_EQ(0, t.pipeline.setState(state));
    EXPECT_EQ(65534, t.step({{4, 4, 500}}).touches[0].id);
    FrameResult r = t.step({{4, 4, 500}, {10, 10, 600}});
    ASSERT_EQ(2, r.touchCount);
    // Counted by id, so the check holds in whichever order the two touches are reported.
    std::map<uint16_t, int> ids;
    for (size_t i = 0; i < r.touchCount; ++i) ids[r.touches[i].id]++;
    EXPECT_EQ(1, ids.count(65534));
    EXPECT_EQ(1, ids.count(65535));
    // Held: 65534 and 65535; the next new ones wrap to 1 and 2.
    r = t.step({{4, 4, 500}, {10, 10, 600}, {4, 12, 700}});
    ASSERT_EQ(3, r.touchCount);
    EXPECT_EQ(1, r.touches[2].id);

    // The counter lands on an id still held: it is passed over.
    state = t.pipeline.state();
    // From here 65534 and 65535 are held, 0 is skipped and 1 is held by the third touch, which
    // leaves 2 for the fourth.
    state.nextId = 65534;
    ASSERT_EQ(0, t.pipeline.setState(state));
    r = t.step({{4, 4, 500}, {10, 10, 600}, {4, 12, 700}, {12, 3, 650}});
    ASSERT_EQ(4, r.touchCount);
    EXPECT_EQ(2, r.touches[3].id);
}

TEST(TrackingTest, TouchesKeepTheirSlotsAndNewOnesFollow) {
    Tracker t;
    FrameResult r = t.step({{4, 4, 500}});
    const uint16_t first = r.touches[0].id;
    // A stronger touch arrives: the first one stays in slot 0.
    r = t.step({{4, 4, 500}, {10, 10, 900}});
    ASSERT_EQ(2, r.touchCount);
    EXPECT_EQ(first, r.touches[0].id);
    EXPECT_EQ(900, r.touches[1].strength);
}

}  // namespace
}  // namespace touchpipeline
