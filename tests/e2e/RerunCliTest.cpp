/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Recordings the service made, re-run offline through the touch pipeline with their own
 * configuration: every recorded touch slot comes back exactly, for a dump file that saw a
 * calibration and a new threshold while it ran, and for each segment of a rolling log on its
 * own.
 */

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <recordingformat/RecordingReader.h>
#include <touchpipeline/Rerun.h>
#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using recordingformat::Frame;
using touchpipeline::FrameResult;
using touchpipeline::RerunSummary;

// Crossing swipes, taps at one place, a palm and a weak finger, looped, on top of nothing.
constexpr char kScript[] = R"({"loop": true, "strokes": [
    {"type": "swipe", "at": 0, "ms": 400, "x": 3, "y": 10, "toX": 14, "toY": 11},
    {"type": "swipe", "at": 0, "ms": 400, "x": 14, "y": 12, "toX": 3, "toY": 11},
    {"type": "tap", "at": 450, "ms": 80, "x": 9, "y": 20},
    {"type": "tap", "at": 600, "ms": 80, "x": 9, "y": 20},
    {"type": "palm", "at": 700, "ms": 200, "x": 9, "y": 26},
    {"type": "tap", "at": 750, "ms": 100, "x": 5, "y": 5, "kind": "weak"}]})";

// What one re-run yields: the pipeline's own summary plus the slot-by-slot comparison made in
// rerun.
struct Comparison {
    RerunSummary summary;
    uint64_t recordedTouches = 0;
    uint64_t mismatches = 0;
    // Means something only when mismatches is above zero; otherwise it keeps its initial 0.
    uint64_t firstMismatch = 0;  // frame number
    // Starts as a failure, so a Comparison that was never filled cannot pass for a good run.
    int result = -1;
};

// The callback gets each recorded frame together with the pipeline's new result for it, and adds
// to c, which it holds by reference.
Comparison rerun(const std::vector<std::string>& segments) {
    Comparison c;
    c.result = touchpipeline::rerunRecording(
            segments,
            [&](const Frame& recorded, const FrameResult& again) {
                c.recordedTouches += recorded.touches.size();
                // The sizes are compared first because the loop runs to again.touchCount and
                // indexes both lists; with unequal sizes it is skipped entirely.
                bool same = recorded.touches.size() == again.touchCount;
                for (size_t i = 0; same && i < again.touchCount; ++i) {
                    const auto& a = recorded.touches[i];
                    const auto& b = again.touches[i];
                    // Exact equality without tolerance, and slot by slot: the same touches in
                    // another order count as a mismatch.
                    same = a.id == b.id && a.x == b.x && a.y == b.y && a.strength == b.strength;
                }
                // The count goes up for each differing frame, but its old value is 0 just once, so
                // firstMismatch keeps the earliest one.
                if (!same && c.mismatches++ == 0) c.firstMismatch = recorded.header.number;
                return true;
            },
            nullptr, &c.summary);
    return c;
}

class RerunCliTest : public CliTest {
  protected:
    // The base SetUp has to come first, as the scratch directory and the service are used right
    // after it.
    void SetUp() override {
        CliTest::SetUp();
        const std::string script = mScratch.file("script.json");
        std::ofstream(script) << kScript;
        // At 480 Hz a recording of two seconds holds about 960 frames, well over the 500 the dump
        // test asks for.
        ASSERT_EQ(0, run({"param", "set", "reportRateHz", "480"}).exitStatus) << mService.log();
        CliRun set = run({"scenario", script});
        ASSERT_EQ(0, set.exitStatus) << set.output;
    }

    std::string recording(const std::string& name) const {
        return mService.recordingsDir() + "/" + name;
    }
};

TEST_F(RerunCliTest, ADumpFileReRunsToEveryRecordedTouchAcrossACalibrationAndANewThreshold) {
    ChildProcess recorder;
    ASSERT_TRUE(startCli(&recorder, {"record", "--output", "0", "--file", "dump.rec",
                                     "--seconds", "2"}));
    // The pauses place the calibration about 0.6 s and the new threshold about 1 s into the two
    // seconds, so frames are recorded before, between and after the changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    CliRun calibrated = run({"command", R"({"debugCommand":{"action":"calibrate"}})"});
    EXPECT_EQ(0, calibrated.exitStatus) << calibrated.output;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(0, run({"param", "set", "touchThreshold", "400"}).exitStatus);
    recorder.readAll();
    // The recorder must have ended before the file is read, or the re-run would see a recording
    // still being written.
    ASSERT_EQ(0, recorder.waitForExit()) << mService.log();

    const Comparison c = rerun({recording("dump.rec")});
    ASSERT_EQ(0, c.result);
    EXPECT_GT(c.summary.frames, 500u);
    // The file's head, the calibration and the new configuration each start the re-run anew.
    EXPECT_EQ(3u, c.summary.statePackets);
    EXPECT_EQ(0u, c.summary.badStatePackets);
    // More touches than frames means over one per frame on average. Without touches, zero
    // mismatches would prove nothing.
    EXPECT_GT(c.recordedTouches, c.summary.frames) << "the script touches most frames";
    EXPECT_EQ(0u, c.mismatches) << "first at frame " << c.firstMismatch;
}

TEST_F(RerunCliTest, EachSegmentOfARollingLogReRunsOnItsOwn) {
    CliRun recorded = run({"record", "--output", "2", "--file", "roll.rec", "--rolling-size",
                           "200000", "--frames", "600"});
    ASSERT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
    std::vector<std::string> segments;
    // Segment names end in a six-digit number, such as roll.rec.000001. Missing numbers are
    // skipped rather than ending the search, because the lowest ones may be gone. Counting upwards
    // leaves the list in recording order, which the re-run of all segments below relies on.
    for (int i = 1; i < 1000; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "roll.rec.%06d", i);
        if (access(recording(name).c_str(), F_OK) == 0) segments.push_back(recording(name));
    }
    ASSERT_GE(segments.size(), 2u) << "the oldest segments were rotated away";

    uint64_t frames = 0;
    for (const std::string& segment : segments) {
        const Comparison c = rerun({segment});
        ASSERT_EQ(0, c.result) << segment;
        // One state packet per segment gives the pipeline its configuration, so a segment can be
        // re-run without those before it.
        EXPECT_EQ(1u, c.summary.statePackets) << segment;
        EXPECT_GT(c.recordedTouches, 0u) << segment;
        EXPECT_EQ(0u, c.mismatches) << segment << ", first at frame " << c.firstMismatch;
        frames += c.summary.frames;
    }
    // All segments in one run must give the same number of frames as the separate runs added up,
    // so none is lost or repeated at a boundary.
    const Comparison all = rerun(segments);
    EXPECT_EQ(frames, all.summary.frames);
    EXPECT_EQ(0u, all.mismatches);
}

}  // namespace
}  // namespace panelsquire_test
