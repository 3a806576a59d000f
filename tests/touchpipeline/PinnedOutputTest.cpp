/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The pipeline's outputs pinned bit for bit: long seeded runs of hostile frames, configurations
 * and states, everything the pipeline reports folded into one FNV-1a hash per run. The hashes
 * were taken from the implementation before its speed work, so they pin that behaviour: any
 * change to what a frame gives fails here, however it was meant.
 */

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include <touchpipeline/TouchPipeline.h>

namespace touchpipeline {
namespace {

class Fnv1a {
  public:
    void add(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            mHash = (mHash ^ ((value >> (8 * i)) & 0xff)) * 0x100000001b3ull;
        }
    }
    void add32(int64_t value) { add(uint64_t(value), 4); }
    void add(const recordingformat::TouchSlot& t) {
        add(t.id, 2);
        add(t.x, 2);
        add(t.y, 2);
        add(t.strength, 2);
    }
    uint64_t value() const { return mHash; }

  private:
    uint64_t mHash = 0xcbf29ce484222325ull;
};

void addOutputs(int rc, const FrameResult& r, const TouchPipeline& p, Fnv1a* h) {
    h->add32(rc);
    for (const auto& t : r.touches) h->add(t);
    h->add(r.touchCount, 2);
    h->add(r.palmRejections, 2);
    h->add(r.edgeRejections, 2);
    h->add(r.calibrating, 1);
    const PipelineState& s = p.state();
    for (int32_t b : s.baseline) h->add32(b);
    h->add(s.calibrationFramesLeft, 2);
    h->add(s.nextId, 2);
    h->add(s.touches.size(), 2);
    for (const auto& t : s.touches) h->add(t);
    for (int32_t b : p.baseline()) h->add32(b);
    for (int32_t d : p.delta()) h->add32(d);
}

// Baselines setState() takes, at and around where the arithmetic could wrap.
// clang-format off
constexpr int32_t kExtremeBaselines[] = {
        INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 127, INT32_MAX - 128, -(1 << 23),
        (1 << 24) - 256, 1 << 24, -1, INT32_MIN + (1 << 24), 0};
// clang-format on

struct Case {
    const char* name;
    uint16_t rows;
    uint16_t columns;
    PipelineConfig config;  // shape filled in from rows and columns
    uint64_t seed;
    int frames;
    int fingers;        // moving cones, some wide enough to be palms
    int32_t spread;     // of the per-node offsets; 0 gives exact plateaus
    int32_t noise;      // +- per node and frame
    bool plateaus;      // flat-topped rectangles of equal deltas
    bool saturate;      // nodes pinned at 0 or 65535
    bool extremes;      // setState with baselines anywhere in int32
    bool reconfigure;   // setConfig with random sound parameters
    bool calibrations;  // calibrate() now and then
    uint64_t hash;
};

PipelineConfig cfg(uint32_t touch, uint32_t release, uint32_t maxTouches, uint32_t weight,
                   uint32_t edge, uint32_t palm) {
    PipelineConfig c;
    c.touchThreshold = touch;
    c.releaseThreshold = release;
    c.maxTouches = maxTouches;
    c.baselineFilterWeight = weight;
    c.edgeRejectNodes = edge;
    c.palmRejectionArea = palm;
    return c;
}

class SeededRun {
  public:
    explicit SeededRun(const Case& c) : mCase(c), mRng(c.seed) {
        mConfig = c.config;
        mConfig.rows = c.rows;
        mConfig.columns = c.columns;
        for (size_t i = 0; i < nodes(); ++i) {
            mOffsets.push_back(2000 + (c.spread ? int32_t(next(uint32_t(c.spread))) : 0));
        }
        for (int f = 0; f < c.fingers; ++f) {
            mFingers.push_back(Finger{int32_t(next(c.columns * 16u)), int32_t(next(c.rows * 16u)),
                                      int32_t(next(3000)), int32_t(8 + next(40))});
        }
    }

    uint64_t hash() {
        TouchPipeline pipeline(mConfig);
        Fnv1a h;
        FrameResult result;
        for (int f = 0; f < mCase.frames; ++f) {
            perturb(&pipeline, &h);
            const std::vector<uint16_t> raw = frame();
            int rc;
            if (next(4) == 0) {
                recordingformat::Frame decoded;
                decoded.header.rows = mCase.rows;
                decoded.header.columns = mCase.columns;
                decoded.nodes.assign(raw.begin(), raw.end());
                // Widened values past the 16 bits are clamped on the way in.
                if (mCase.saturate) decoded.nodes[next(nodes())] = next(2) ? -70000 : 70000;
                rc = pipeline.process(decoded, &result);
            } else {
                rc = pipeline.process(raw.data(), raw.size(), &result);
            }
            addOutputs(rc, result, pipeline, &h);
        }

        return h.value();
    }

  private:
    struct Finger {
        int32_t x;  // 1/16 node
        int32_t y;
        int32_t strength;
        int32_t radius;  // 1/16 node
    };

    size_t nodes() const { return size_t(mCase.rows) * mCase.columns; }
    uint32_t next(uint32_t below) { return below == 0 ? 0 : uint32_t(mRng() % below); }

    void perturb(TouchPipeline* pipeline, Fnv1a* h) {
        // Calibrating from a wild baseline would overflow the running mean's int32 arithmetic.
        if (mCase.calibrations && !mWildBaseline && next(97) == 0) pipeline->calibrate();
        if (mCase.reconfigure && next(13) == 0) {
            const uint32_t touch = next(5) == 0 ? 0 : next(900);
            const uint32_t weights[] = {1, 256, 255, 2, 128, next(256) + 1};
            // Drawn one by one, last parameter first: the order of a call's arguments is the
            // compiler's to choose, and the hashes were taken with them drawn in this order.
            const uint32_t palm = next(3) == 0 ? 0 : next(30);
            const uint32_t edge = next(4);
            const uint32_t weight = weights[next(6)];
            const uint32_t maxTouches = 1 + next(kMaxTouches);
            const uint32_t release = next(4) == 0 ? touch : next(touch + 1);
            PipelineConfig c = cfg(touch, release, maxTouches, weight, edge, palm);
            c.rows = mCase.rows;
            c.columns = mCase.columns;
            h->add32(pipeline->setConfig(c));
        }
        if (mCase.extremes && next(17) == 0) {
            PipelineState s = pipeline->state();
            for (int32_t& b : s.baseline) {
                const uint32_t pick = next(4);
                if (pick == 0) b = kExtremeBaselines[next(std::size(kExtremeBaselines))];
                if (pick == 1) b = int32_t(uint32_t(mRng()));
                if (pick == 2) b = int32_t(uint32_t(b) + next(20001) - 10000);
            }
            s.calibrationFramesLeft = 0;
            s.nextId = next(2) ? uint16_t(65530 + next(6)) : s.nextId;
            h->add32(pipeline->setState(s));
            mWildBaseline = true;
        }
        if (next(211) == 0) {
            // Refused calls change nothing.
            FrameResult ignored;
            const std::vector<uint16_t> shortFrame(nodes() - 1 + (nodes() == 1 ? 2 : 0));
            h->add32(pipeline->process(shortFrame.data(), shortFrame.size(), &ignored));
        }
    }

    std::vector<uint16_t> frame() {
        const int32_t columns = mCase.columns;
        const int32_t rows = mCase.rows;
        for (Finger& f : mFingers) {
            f.x = std::clamp<int32_t>(f.x + int32_t(next(25)) - 12, -16, columns * 16 + 16);
            f.y = std::clamp<int32_t>(f.y + int32_t(next(25)) - 12, -16, rows * 16 + 16);
            if (next(50) == 0) f.strength = int32_t(next(3000));
        }
        std::vector<int32_t> value(mOffsets);
        for (const Finger& f : mFingers) {
            const int64_t r2 = int64_t(f.radius) * f.radius;
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t c = 0; c < columns; ++c) {
                    const int64_t dx = c * 16 - f.x;
                    const int64_t dy = r * 16 - f.y;
                    const int64_t d2 = dx * dx + dy * dy;
                    if (d2 < r2)
                        value[size_t(r) * columns + c] += int32_t(f.strength * (r2 - d2) / r2);
                }
            }
        }
        if (mCase.plateaus && next(2) == 0) {
            const int32_t top = int32_t(next(uint32_t(rows)));
            const int32_t left = int32_t(next(uint32_t(columns)));
            const int32_t height = int32_t(1 + next(600));
            const int32_t bottom = std::min(rows, top + 1 + int32_t(next(5)));
            const int32_t right = std::min(columns, left + 1 + int32_t(next(5)));
            for (int32_t r = top; r < bottom; ++r) {
                for (int32_t c = left; c < right; ++c) value[size_t(r) * columns + c] += height;
            }
        }
        std::vector<uint16_t> raw(nodes());
        for (size_t i = 0; i < raw.size(); ++i) {
            int32_t v = value[i];
            if (mCase.noise) v += int32_t(next(2 * uint32_t(mCase.noise) + 1)) - mCase.noise;
            if (mCase.saturate && next(200) == 0) v = next(2) ? 0 : 65535;
            raw[i] = uint16_t(std::clamp(v, 0, 65535));
        }
        return raw;
    }

    const Case& mCase;
    std::mt19937_64 mRng;
    PipelineConfig mConfig;
    std::vector<int32_t> mOffsets;
    std::vector<Finger> mFingers;
    bool mWildBaseline = false;
};

// clang-format off
const Case kCases[] = {
    {"FingersOnTheDefaultPanel", 32, 18, cfg(200, 150, 10, 16, 1, 12), 1, 1500,
     3, 400, 3, false, false, false, false, true, 0xab07a74935d1050d},
    {"ManyFingersWeight256NoPalmNoEdge", 64, 64, cfg(300, 300, 10, 256, 0, 0), 2, 400,
     14, 300, 6, false, true, false, false, true, 0x434bd56f51abaf71},
    {"OneRowAndWeight1", 1, 29, cfg(100, 40, 3, 1, 0, 3), 3, 1500,
     2, 200, 10, true, true, false, false, true, 0xc862fd6da6b00950},
    {"PlateausOfEqualDeltas", 20, 20, cfg(0, 0, 10, 64, 1, 6), 4, 1500,
     2, 0, 0, true, false, false, false, false, 0x252f347acc9775ff},
    {"MoreCandidatesThanLooked", 48, 40, cfg(60, 10, 10, 8, 2, 200), 5, 300,
     6, 100, 250, true, false, false, true, false, 0x8634ed2ec5903f08},
    {"ExtremeBaselinesAndSaturation", 16, 24, cfg(200, 150, 10, 16, 1, 12), 6, 2000,
     4, 400, 20, true, true, true, true, false, 0xa04da5fa7b3ddbbe},
    {"EverythingAtOnce", 37, 1, cfg(150, 150, 10, 255, 1, 3), 7, 2000,
     2, 300, 30, true, true, true, true, true, 0xf7346bb9b868a615},
};
// clang-format on

TEST(PinnedOutputTest, SeededHostileRunsGiveThePinnedOutputs) {
    for (const Case& c : kCases) {
        const uint64_t hash = SeededRun(c).hash();
        EXPECT_EQ(c.hash, hash) << c.name << ": 0x" << std::hex << hash;
    }
}

}  // namespace
}  // namespace touchpipeline
