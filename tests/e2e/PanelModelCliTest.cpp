/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The panel model's conditions through the service and the client: the charger's event makes
 * noise by how close the scan frequency lies to it, and glove mode's event weakens a finger
 * until the pipeline no longer takes it for a touch.
 */

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <recordingformat/RecordingReader.h>
#include "tests/e2e/CliFixture.h"

namespace panelsquire_test {
namespace {

using recordingformat::Frame;

// A test changes the service's conditions with set, then measures them with record, so the order
// of the calls decides what a recording shows.
class PanelModelCliTest : public CliTest {
  protected:
    // Uses EXPECT because a gtest ASSERT can't be used in a function that returns a value. After a
    // failure the vector may be empty, and noiseSigma then throws at its first access.
    std::vector<Frame> record(const std::string& name) {
        CliRun recorded =
                run({"record", "--output", "0", "--file", name, "--frames", "60"});
        EXPECT_EQ(0, recorded.exitStatus) << recorded.output << mService.log();
        std::vector<Frame> frames;
        EXPECT_EQ(0, recordingformat::readFrames({mService.recordingsDir() + "/" + name},
                                                 [&](const Frame& f) {
                                                     frames.push_back(f);
                                                     return true;
                                                 }));
        return frames;
    }

    // A fatal failure here returns from this helper, not from the test that called it.
    void set(const std::vector<std::string>& args) {
        CliRun done = run(args);
        ASSERT_EQ(0, done.exitStatus) << done.output;
    }
};

// Each node's standard deviation over the frames, averaged over the nodes.
double noiseSigma(const std::vector<Frame>& frames) {
    // Taken from the first frame, so there must be one, and no later frame may have fewer nodes,
    // since they are indexed without a check.
    const size_t nodes = frames.at(0).nodes.size();
    double sum = 0;
    for (size_t i = 0; i < nodes; ++i) {
        double mean = 0;
        double squares = 0;
        for (const Frame& f : frames) {
            mean += f.nodes[i];
            // The cast comes first so that the product is computed in floating point.
            squares += double(f.nodes[i]) * f.nodes[i];
        }
        mean /= double(frames.size());
        // Variance as the mean of the squares less the square of the mean: for 10 and 14 that is
        // 148 - 144 = 4, a sigma of 2. Rounding can push a steady node slightly below zero, where
        // sqrt would give NaN, hence the max.
        sum += std::sqrt(std::max(0.0, squares / double(frames.size()) - mean * mean));
    }
    return sum / double(nodes);
}

// Counts touch slots over all frames, not separate fingers: one finger held through 60 frames
// counts 60.
size_t touches(const std::vector<Frame>& frames) {
    size_t n = 0;
    for (const Frame& f : frames) n += f.touches.size();
    return n;
}

TEST_F(PanelModelCliTest, TheChargerIsHeardNearItsLinesAndNotFarFromThem) {
    set({"scenario", "quiet"});
    set({"event", "2", "1"});
    set({"param", "set", "scanFrequencyKhz", "125"});
    const double near = noiseSigma(record("near.rec"));
    set({"param", "set", "scanFrequencyKhz", "200"});
    const double far = noiseSigma(record("far.rec"));
    set({"event", "2", "0"});
    set({"param", "set", "scanFrequencyKhz", "125"});
    // Back at the first frequency with the charger off, so the noise in the first recording can be
    // put down to the charger and not to 125 kHz as such.
    const double unplugged = noiseSigma(record("unplugged.rec"));
    EXPECT_GT(near, 40) << "sigma at 125 kHz with the charger";
    EXPECT_LT(far, 12) << "sigma at 200 kHz with the charger";
    EXPECT_LT(unplugged, 12) << "sigma at 125 kHz without it";
}

TEST_F(PanelModelCliTest, GloveModeWeakensAFingerBelowTheThreshold) {
    const std::string script = mScratch.file("hold.json");
    // Bare, 400 lies above the threshold of 200; with the glove 400 * 0.4 = 160 lies below it.
    std::ofstream(script) << R"({"strokes": [{"type": "hold", "x": 8, "y": 12, "strength": 400}]})";
    set({"scenario", script});
    // The finger never lifts, so the 60 frames asked for give at least one touch each.
    EXPECT_GE(touches(record("bare.rec")), 60u);
    set({"event", "3", "1"});
    EXPECT_EQ(0u, touches(record("gloved.rec"))) << "400 counts at 40% stays below 200";
    set({"event", "3", "0"});
}

}  // namespace
}  // namespace panelsquire_test
