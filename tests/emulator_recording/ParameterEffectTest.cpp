/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Each parameter of docs/controller.md does to the emulated controller's touches what its row
 * there says: the panel model's raw counts run through the touch pipeline, as the frame
 * producer runs them. One case per effect, each against its neighbour that shows the other
 * side of it.
 */

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <recordingformat/Layout.h>

#include "emulator/panel/PanelModel.h"
#include "emulator/recording/FrameSynthesizer.h"

namespace glintPad {
namespace emulator {
namespace {

using touchpipeline::FrameResult;

// Draws frames of a synthetic panel, runs them through the touch pipeline and judges the outcome
// by the reported touches or by the scatter of the raw counts. In the table test, set edits a
// fresh geometry and conditions, runPanel turns these and the contacts into a PanelRun, and check
// looks only at that finished run. runPanel calibrates the synthesizer before it renders, and it
// collects result and counts after each frame. The last two tests cover the seed, through the same
// runPanel, and the charger coupling, which is asked of the model directly without drawing a
// frame.
struct PanelRun {
    // Entry k here and in raw belongs to frame k + 1, because runPanel numbers its frames from 1.
    std::vector<FrameResult> results;          // frame by frame
    std::vector<std::vector<uint16_t>> raw;    // frame by frame, row by row
    uint16_t columns = 0;
};

using Contacts = std::function<std::vector<Contact>(int frame)>;

// Every contact gets id 1, even where a case puts down three at once, so a check cannot tell
// fingers apart by this id.
Contact finger(double x, double y, double strength, ContactKind kind = ContactKind::kFinger,
               double sigma = kFingerSigma) {
    Contact c;
    c.id = 1;
    c.x = x;
    c.y = y;
    c.strength = strength;
    c.kind = kind;
    c.sigma = sigma;
    return c;
}

// x runs along the 16 columns and y along the 24 rows, so finger(8, 12) lands mid-panel. Fields
// not set here keep their defaults, and the strengths in the table are chosen against those
// default thresholds: changing a default can turn a case around.
PanelGeometry panel() {
    PanelGeometry g;
    g.rows = 24;
    g.columns = 16;
    g.seed = 11;
    return g;
}

// Frames 1..frames of a panel calibrated untouched, as the producer draws them.
PanelRun runPanel(const PanelGeometry& g, const PanelConditions& conditions, const Contacts& contacts,
             int frames) {
    FrameSynthesizer synthesizer(g);
    // Must come before the first render: still() contacts are down from frame 1, and
    // expectTouchEveryFrame wants them reported in that very frame. The run's own conditions are
    // used, so calibration and frames are drawn alike.
    synthesizer.calibrateUntouched(1, conditions);
    std::vector<uint8_t> packet(synthesizer.packetSize());
    PanelRun run;
    run.columns = g.columns;
    const size_t nodes = size_t(g.rows) * g.columns;
    for (int f = 1; f <= frames; ++f) {
        // The one packet buffer is written anew each frame, so the counts have to be copied out
        // before the next turn of the loop.
        synthesizer.render(uint64_t(f), uint64_t(f) * 1000, contacts(f), conditions,
                           packet.data());
        run.results.push_back(synthesizer.lastResult());
        std::vector<uint16_t> raw(nodes);
        for (size_t i = 0; i < nodes; ++i) {
            // Counts lie low byte first, two bytes a node: the bytes 0x34, 0x12 give 0x1234. The
            // shift and the OR work on int, hence the cast back.
            raw[i] = static_cast<uint16_t>(packet[recordingformat::kFrameNodesOffset + 2 * i] |
                                           packet[recordingformat::kFrameNodesOffset + 2 * i + 1]
                                                   << 8);
        }
        run.raw.push_back(std::move(raw));
    }
    return run;
}

// Counts frames, not touches: a frame with three touches adds 1.
size_t framesTouched(const PanelRun& run) {
    size_t n = 0;
    for (const FrameResult& r : run.results) n += r.touchCount > 0;
    return n;
}

// The noise of the untouched nodes: each node's standard deviation over the frames, averaged.
double rawSigma(const PanelRun& run) {
    // Needs at least one frame, since front() of an empty vector is undefined and n divides below.
    const size_t nodes = run.raw.front().size();
    const double n = double(run.raw.size());
    double sum = 0;
    // Each node is measured against its own mean. The untouched counts of different nodes lie far
    // apart, and a spread taken over the whole panel would bury a noise of 8.
    for (size_t i = 0; i < nodes; ++i) {
        double mean = 0;
        double squares = 0;
        for (const auto& frame : run.raw) {
            mean += frame[i];
            squares += double(frame[i]) * frame[i];
        }
        mean /= n;
        // The variance is the mean of the squares less the square of the mean: counts 98 and 102
        // give 10004 - 10000 = 4, so sigma 2. Rounding can push a constant node slightly below
        // zero, where sqrt would return NaN and spoil the whole sum; max prevents that.
        sum += std::sqrt(std::max(0.0, squares / n - mean * mean));
    }
    return sum / double(nodes);
}

Contacts none() {
    return [](int) { return std::vector<Contact>(); };
}
// The returned function holds its own copy of the contacts, so it stays valid after the argument
// is gone.
Contacts still(std::vector<Contact> contacts) {
    return [contacts](int) { return contacts; };
}

// contacts is asked once per frame, with numbers from 1. frames is set to suit the effect: 20 will
// do for a steady touch, 200 for estimating sigma, 1200 for drift to build up.
struct Case {
    const char* effect;
    std::function<void(PanelGeometry*, PanelConditions*)> set;
    Contacts contacts;
    int frames;
    std::function<void(const PanelRun&)> check;
};

void expectNoTouch(const PanelRun& run) { EXPECT_EQ(0u, framesTouched(run)); }
// The first frame counts too, so a touch that took a frame or two to register would fail.
void expectTouchEveryFrame(const PanelRun& run) { EXPECT_EQ(run.results.size(), framesTouched(run)); }

TEST(ParameterEffectTest, EachParameterDoesWhatItsDocumentationSays) {
    // Leaves the defaults alone, for cases that show what the default setting does.
    const auto keep = [](PanelGeometry*, PanelConditions*) {};
    const std::vector<Case> cases = {
            {"touchThreshold: a tap between releaseThreshold and touchThreshold is no touch",
             keep, still({finger(8, 12, 175)}), 40, expectNoTouch},
            {"touchThreshold: a tap above it is a touch", keep, still({finger(8, 12, 260)}), 40,
             expectTouchEveryFrame},
            {"touchThreshold: a higher one misses the same tap",
             [](PanelGeometry* g, PanelConditions*) { g->touchThreshold = 300; },
             still({finger(8, 12, 260)}), 40, expectNoTouch},
            {"releaseThreshold: a touch whose peak falls between the thresholds stays down",
             keep,
             [](int f) { return std::vector<Contact>{finger(8, 12, f <= 10 ? 400 : 175)}; }, 60,
             [](const PanelRun& run) {
                 // Frames 11 to 60 carry only 175, a strength that starts no touch in the first
                 // case, so it is the release threshold that holds the touch there.
                 expectTouchEveryFrame(run);
                 // A touch dropped and at once replaced by a new one would still fill every frame;
                 // the equal id rules that out.
                 EXPECT_EQ(run.results.front().touches[0].id, run.results.back().touches[0].id);
             }},
            {"releaseThreshold: ... and ends once it falls below", keep,
             [](int f) { return std::vector<Contact>{finger(8, 12, f <= 10 ? 400 : 110)}; }, 60,
             [](const PanelRun& run) {
                 // The strength falls to 110 in frame 11, and the touch has to end in that same
                 // frame: one frame of lag would make this 11.
                 EXPECT_EQ(10u, framesTouched(run));
                 // The count alone does not say which ten frames were touched.
                 EXPECT_EQ(0, run.results.back().touchCount);
             }},
            {"maxTouches: 2 of three fingers, the two strongest",
             [](PanelGeometry* g, PanelConditions*) { g->maxTouches = 2; },
             still({finger(4, 6, 400), finger(11, 6, 800), finger(8, 17, 600)}), 20,
             [](const PanelRun& run) {
                 for (const FrameResult& r : run.results) {
                     // A failed ASSERT leaves this lambda, so the loop below does not read touches
                     // that were not reported.
                     ASSERT_EQ(2, r.touchCount);
                     // With fingers of 400, 600 and 800, the bound of 500 fails if the weakest was
                     // kept, whatever order the touches come in.
                     for (int i = 0; i < 2; ++i) EXPECT_GT(r.touches[i].strength, 500);
                 }
             }},
            {"maxTouches: 10 reports all three", keep,
             still({finger(4, 6, 400), finger(11, 6, 800), finger(8, 17, 600)}), 20,
             [](const PanelRun& run) {
                 for (const FrameResult& r : run.results) EXPECT_EQ(3, r.touchCount);
             }},
            {"edgeRejectNodes: 2 rejects a tap on the second column",
             [](PanelGeometry* g, PanelConditions*) { g->edgeRejectNodes = 2; },
             still({finger(1, 12, 600)}), 20,
             [](const PanelRun& run) {
                 expectNoTouch(run);
                 // No touch could also mean that the tap was never found; the counter shows it was
                 // found and then rejected.
                 EXPECT_GT(run.results.back().edgeRejections, 0);
             }},
            {"edgeRejectNodes: 0 takes it",
             [](PanelGeometry* g, PanelConditions*) { g->edgeRejectNodes = 0; },
             still({finger(1, 12, 600)}), 20, expectTouchEveryFrame},
            {"palmRejectionArea: a palm that reaches it reports nothing", keep,
             still({finger(8, 12, 600, ContactKind::kPalm, 2.0)}), 20,
             [](const PanelRun& run) {
                 expectNoTouch(run);
                 // Exactly one: the palm is rejected as a single blob, not as several pieces.
                 EXPECT_EQ(1, run.results.back().palmRejections);
             }},
            {"palmRejectionArea: 0 turns palm rejection off",
             [](PanelGeometry* g, PanelConditions*) { g->palmRejectionArea = 0; },
             still({finger(8, 12, 600, ContactKind::kPalm, 2.0)}), 20, expectTouchEveryFrame},
            {"palmRejectionArea: a blob below it (some 37 nodes) is a touch",
             [](PanelGeometry* g, PanelConditions*) { g->palmRejectionArea = 64; },
             still({finger(8, 12, 600, ContactKind::kPalm, 2.0)}), 20, expectTouchEveryFrame},
            {"baselineFilterWeight: too slow a baseline turns drift into ghost touches",
             [](PanelGeometry* g, PanelConditions* c) {
                 // Nothing touches the panel in these 1200 frames, so each reported touch is a
                 // ghost. The next case differs only in the weight, 64, and must report none.
                 g->baselineFilterWeight = 1;
                 c->drift = true;
             },
             none(), 1200, [](const PanelRun& run) { EXPECT_GT(framesTouched(run), 100u); }},
            {"baselineFilterWeight: a quick one follows the drift",
             [](PanelGeometry* g, PanelConditions* c) {
                 g->baselineFilterWeight = 64;
                 c->drift = true;
             },
             none(), 1200, expectNoTouch},
            {"noiseLevel: raw counts scatter by sigma noiseLevel",
             [](PanelGeometry* g, PanelConditions*) { g->noiseLevel = 40; }, none(), 200,
             [](const PanelRun& run) { EXPECT_NEAR(40, rawSigma(run), 3); }},
            {"scanFrequencyKhz: the charger near 125 kHz raises sigma and makes ghosts",
             [](PanelGeometry* g, PanelConditions* c) {
                 // It takes both settings: the charger at 200 kHz, or 125 kHz without the charger,
                 // leaves sigma near 8 in the cases below.
                 g->scanFrequencyKhz = 125;
                 c->chargerConnected = true;
             },
             none(), 200,
             [](const PanelRun& run) {
                 EXPECT_GT(rawSigma(run), 50);
                 EXPECT_GT(framesTouched(run), 10u);
             }},
            {"scanFrequencyKhz: at 250 kHz (its second line) it couples by about half",
             [](PanelGeometry* g, PanelConditions* c) {
                 g->scanFrequencyKhz = 250;
                 c->chargerConnected = true;
             },
             none(), 200,
             [](const PanelRun& run) {
                 const double sigma = rawSigma(run);
                 // The band lies above the plain noise of about 8 and below the 50 that is
                 // exceeded at 125 kHz, so neither no coupling nor full coupling passes.
                 EXPECT_GT(sigma, 25);
                 EXPECT_LT(sigma, 40);
             }},
            {"scanFrequencyKhz: far from its lines (200 kHz) the charger is not heard",
             [](PanelGeometry*, PanelConditions* c) { c->chargerConnected = true; }, none(), 200,
             [](const PanelRun& run) {
                 EXPECT_NEAR(8, rawSigma(run), 1);
                 expectNoTouch(run);
             }},
            {"charger off: 125 kHz is as quiet as any",
             [](PanelGeometry* g, PanelConditions*) { g->scanFrequencyKhz = 125; }, none(), 200,
             [](const PanelRun& run) { EXPECT_NEAR(8, rawSigma(run), 1); }},
            {"glove mode: a finger that works bare is missed gloved",
             [](PanelGeometry*, PanelConditions* c) { c->gloveMode = true; },
             still({finger(8, 12, 400)}), 20, expectNoTouch},
            {"glove mode: a firm finger still registers, at 40% of its signal",
             [](PanelGeometry*, PanelConditions* c) { c->gloveMode = true; },
             still({finger(8, 12, 900)}), 20,
             [](const PanelRun& run) {
                 expectTouchEveryFrame(run);
                 // 40% of 900 is 360. The 400 of the case before comes to 160 in a glove, less
                 // than the 175 that starts no touch in the first case.
                 EXPECT_NEAR(360, run.results.back().touches[0].strength, 40);
             }},
            {"a weak (hovering) finger stays below touchThreshold", keep,
             still({finger(8, 12, 150, ContactKind::kWeak)}), 20, expectNoTouch},
    };
    for (const Case& c : cases) {
        // Many cases share expectNoTouch and expectTouchEveryFrame, whose failures would otherwise
        // all point to the same line.
        SCOPED_TRACE(c.effect);
        // Built anew for each case, so that one case's settings do not leak into the next.
        PanelGeometry g = panel();
        PanelConditions conditions;
        c.set(&g, &conditions);
        c.check(runPanel(g, conditions, c.contacts, c.frames));
    }
}

TEST(ParameterEffectTest, NoiseSeedChoosesTheOffsetPatternAndTheNoise) {
    PanelGeometry a = panel();
    PanelGeometry b = panel();
    b.seed = a.seed + 1;
    const PanelRun first = runPanel(a, PanelConditions(), none(), 2);
    // Each runPanel builds its own synthesizer, so equal counts show that geometry, seed and frame
    // number alone decide them.
    EXPECT_EQ(first.raw, runPanel(a, PanelConditions(), none(), 2).raw);
    const PanelRun other = runPanel(b, PanelConditions(), none(), 2);
    // A pattern of its own, not the same one shifted: nodes differ by tens to hundreds.
    size_t far = 0;
    for (size_t i = 0; i < first.raw[0].size(); ++i) {
        // Two draws with noise of sigma 8 differ by a sigma of about 11, so a gap above 50 comes
        // from the offsets and not from the noise.
        far += std::abs(int(first.raw[0][i]) - int(other.raw[0][i])) > 50;
    }
    EXPECT_GT(far, first.raw[0].size() / 2);
    // A few thousand counts, as a mutual-capacitance panel reads untouched.
    for (uint16_t v : first.raw[0]) {
        // ASSERT stops at the first bad node instead of reporting up to 384 of them.
        ASSERT_GT(v, 2000);
        ASSERT_LT(v, 4000);
    }
}

TEST(ParameterEffectTest, ChargerCouplingFollowsItsLinesAndTheScansHarmonics) {
    struct Point {
        uint32_t khz;
        double low;
        double high;
    };
    // 3 x 83 = 249 kHz lies 1 kHz beside the second line, so the result may fall short of 1/3 x
    // 1/2 = 0.167, down to 0.14. 5 x 50 = 250 kHz hits the line and has to give 0.1 within 0.01.
    const Point points[] = {
            {125, 0.99, 1.0},   // on the first line
            {250, 0.45, 0.55},  // the second, of amplitude 1/2
            {200, 0.0, 0.01},   // between lines, no harmonic on one
            {83, 0.14, 0.18},   // its third harmonic, 249 kHz: 1/3 of the second line's 1/2
            {50, 0.09, 0.11},   // its fifth harmonic, 250 kHz: 1/5 of the second line's 1/2
            {180, 0.0, 0.01},   // nothing it hears lies on a line
    };
    for (const Point& p : points) {
        const double coupling = PanelModel::chargerCoupling(p.khz);
        // Both bounds are inclusive, so an exact 0.0 or 1.0 passes.
        EXPECT_GE(coupling, p.low) << p.khz << " kHz";
        EXPECT_LE(coupling, p.high) << p.khz << " kHz";
    }
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
