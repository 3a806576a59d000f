/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <touchpipeline/TouchPipeline.h>

#include <algorithm>
#include <cerrno>

namespace touchpipeline {

using recordingformat::TouchSlot;

namespace {

// Peaks looked at per frame, the strongest first: plenty for ten touches, and a bound on the
// tracking's work however noisy a panel is.
constexpr size_t kMaxCandidates = 32;

// Nodes per flag of "some delta reaches the blob floor": the blob search skips the runs of
// nodes that have none.
constexpr size_t kRun = 32;

// (b + 128) >> 8, wrapping as two's complement does: setState() takes any baseline.
int32_t countsOf(int32_t baseline) {
    return static_cast<int32_t>(static_cast<uint32_t>(baseline) + 128u) >> 8;
}

// b + (raw * 256 - b) * weight / 256, truncated toward zero as in 64 bits, for any int32 b and
// weights 1..256, without branches and in 32-bit lanes so that the loop vectorizes: the gap
// between b and raw * 256 fits 32 bits unsigned, and the result lies between the two.
int32_t followed(int32_t baseline, uint16_t raw, uint32_t weight) {
    const uint32_t target = uint32_t(raw) << 8;
    const uint32_t from = static_cast<uint32_t>(baseline);
    const uint32_t down = 0u - uint32_t(static_cast<int32_t>(target) < baseline);  // all ones
    const uint32_t gap = ((target - from) ^ down) - down;
    const uint32_t step = static_cast<uint32_t>(uint64_t(gap) * weight >> 8);
    return static_cast<int32_t>(from + ((step ^ down) - down));
}

// Where a frame's pass writes: the baseline it was measured against, its delta, and per run
// of kRun nodes whether any delta reaches the blob floor.
struct Measured {
    int32_t* frameBaseline;
    int32_t* delta;
    uint8_t* reaches;
};

// The pass runs in wider lanes where the processor has them; both give the same results.
#if defined(PANELSQUIRE_WIDER_LANES) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void measureNodes(const uint16_t* raw, size_t nodes, uint32_t weight, int32_t hold,
                  int32_t floor, int32_t* baseline, const Measured& out) {
    for (size_t start = 0; start < nodes; start += kRun) {
        const size_t end = std::min(nodes, start + kRun);
        uint32_t reaches = 0;
        for (size_t i = start; i < end; ++i) {
            const int32_t b = baseline[i];
            const int32_t counts = countsOf(b);
            const int32_t d = int32_t(raw[i]) - counts;
            out.frameBaseline[i] = counts;
            out.delta[i] = d;
            const uint32_t held = 0u - uint32_t(d >= hold);  // all ones
            baseline[i] = static_cast<int32_t>((uint32_t(b) & held) |
                                               (uint32_t(followed(b, raw[i], weight)) & ~held));
            reaches |= uint32_t(d >= floor);
        }
        out.reaches[start / kRun] = reaches != 0;
    }
}

PipelineConfig heldSound(PipelineConfig c) {
    c.rows = std::clamp<uint32_t>(c.rows, 1, kMaxNodesPerSide);
    c.columns = std::clamp<uint32_t>(c.columns, 1, kMaxNodesPerSide);
    c.maxTouches = std::clamp<uint32_t>(c.maxTouches, 1, kMaxTouches);
    c.baselineFilterWeight = std::clamp<uint32_t>(c.baselineFilterWeight, 1, 256);
    c.touchThreshold = std::min<uint32_t>(c.touchThreshold, 65535);
    c.releaseThreshold = std::min(c.releaseThreshold, c.touchThreshold);
    return c;
}

int64_t squaredDistance(const TouchSlot& touch, int32_t x, int32_t y) {
    const int64_t dx = int64_t(touch.x) - x;
    const int64_t dy = int64_t(touch.y) - y;
    return dx * dx + dy * dy;
}

}  // namespace

TouchPipeline::TouchPipeline(const PipelineConfig& config)
    : mConfig(heldSound(config)),
      mState(initialState(static_cast<uint16_t>(mConfig.rows),
                          static_cast<uint16_t>(mConfig.columns))) {
    const size_t nodes = mState.baseline.size();
    mFrameBaseline.assign(nodes, 0);
    mDelta.assign(nodes, 0);
    mLabel.assign(nodes, -1);
    mReaches.assign((nodes + kRun - 1) / kRun, 0);
    mArea.reserve(nodes);
    mPeakCount.reserve(nodes);
    mMembers.reserve(nodes);
    mPeaks.reserve(nodes);
    mRaw.assign(nodes, 0);
    mPairs.reserve(kMaxTouches * kMaxCandidates);
}

TouchPipeline::TouchPipeline(const PipelineConfig& config, const PipelineState& state)
    : TouchPipeline(config) {
    mValid = setState(state) == 0;
}

int TouchPipeline::setConfig(const PipelineConfig& config) {
    if (checkPipelineConfig(config) != 0) return -EINVAL;
    if (config.rows != mConfig.rows || config.columns != mConfig.columns) return -EINVAL;
    mConfig = config;
    return 0;
}

int TouchPipeline::setState(const PipelineState& state) {
    if (state.rows != mConfig.rows || state.columns != mConfig.columns ||
        state.baseline.size() != size_t(state.rows) * state.columns ||
        state.touches.size() > kMaxTouches || state.calibrationFramesLeft > kCalibrationFrames) {
        return -EINVAL;
    }
    mState = state;
    mValid = true;
    return 0;
}

void TouchPipeline::calibrate() {
    mState.calibrationFramesLeft = kCalibrationFrames;
    mState.touches.clear();
}

int TouchPipeline::process(const recordingformat::Frame& frame, FrameResult* result) {
    const recordingformat::FrameHeader& h = frame.header;
    if (h.kind != recordingformat::DataKind::kRaw || h.rows != mConfig.rows ||
        h.columns != mConfig.columns || frame.nodes.size() != mRaw.size()) {
        return -EINVAL;
    }
    for (size_t i = 0; i < mRaw.size(); ++i) {
        mRaw[i] = static_cast<uint16_t>(std::clamp<int32_t>(frame.nodes[i], 0, 65535));
    }
    return process(mRaw.data(), mRaw.size(), result);
}

int TouchPipeline::process(const uint16_t* raw, size_t nodes, FrameResult* result) {
    if (!mValid || raw == nullptr || nodes != mState.baseline.size()) return -EINVAL;
    *result = FrameResult();
    if (mState.calibrationFramesLeft > 0) {
        seedBaseline(raw);
        result->calibrating = true;
        mState.touches.clear();
        return 0;
    }
    measure(raw);
    findBlobs();
    findPeaks(result);
    track(result);
    return 0;
}

void TouchPipeline::seedBaseline(const uint16_t* raw) {
    // A running mean: frame n of the calibration moves the baseline 1/n of the way.
    const int32_t n = kCalibrationFrames - mState.calibrationFramesLeft + 1;
    for (size_t i = 0; i < mState.baseline.size(); ++i) {
        int32_t& b = mState.baseline[i];
        // In 64 bits: setState() takes any baseline. The mean lies between the two.
        b = static_cast<int32_t>(b + (int64_t(raw[i]) * 256 - b) / n);
        mFrameBaseline[i] = countsOf(b);
        mDelta[i] = int32_t(raw[i]) - mFrameBaseline[i];
    }
    --mState.calibrationFramesLeft;
}

void TouchPipeline::measure(const uint16_t* raw) {
    // The baseline moves on in the same pass: nothing after the delta reads it.
    Measured out{mFrameBaseline.data(), mDelta.data(), mReaches.data()};
    measureNodes(raw, mDelta.size(), mConfig.baselineFilterWeight,
                 static_cast<int32_t>(mConfig.releaseThreshold), blobFloor(),
                 mState.baseline.data(), out);
}

int32_t TouchPipeline::blobFloor() const {
    return std::max<int32_t>(1, static_cast<int32_t>(mConfig.releaseThreshold));
}

void TouchPipeline::findBlobs() {
    const int32_t floor = blobFloor();
    const int32_t rows = static_cast<int32_t>(mConfig.rows);
    const int32_t columns = static_cast<int32_t>(mConfig.columns);
    for (const Cell& cell : mMembers) mLabel[size_t(cell.row) * columns + cell.column] = -1;
    mMembers.clear();
    mArea.clear();
    for (size_t run = 0; run < mReaches.size(); ++run) {
        if (!mReaches[run]) continue;
        const size_t end = std::min(mDelta.size(), (run + 1) * kRun);
        for (size_t start = run * kRun; start < end; ++start) {
            if (mDelta[start] < floor || mLabel[start] >= 0) continue;
            // Breadth first, the queue being the blob's members.
            const int32_t label = static_cast<int32_t>(mArea.size());
            const size_t first = mMembers.size();
            mLabel[start] = label;
            mMembers.push_back(Cell{static_cast<uint16_t>(start / columns),
                                    static_cast<uint16_t>(start % columns)});
            for (size_t next = first; next < mMembers.size(); ++next) {
                const int32_t r = mMembers[next].row;
                const int32_t c = mMembers[next].column;
                for (int32_t nr = std::max(0, r - 1); nr <= std::min(rows - 1, r + 1); ++nr) {
                    for (int32_t nc = std::max(0, c - 1); nc <= std::min(columns - 1, c + 1);
                         ++nc) {
                        const size_t node = size_t(nr) * columns + nc;
                        if (mLabel[node] >= 0 || mDelta[node] < floor) continue;
                        mLabel[node] = label;
                        mMembers.push_back(
                                Cell{static_cast<uint16_t>(nr), static_cast<uint16_t>(nc)});
                    }
                }
            }
            mArea.push_back(static_cast<uint32_t>(mMembers.size() - first));
        }
    }
}

void TouchPipeline::findPeaks(FrameResult* result) {
    const int32_t rows = static_cast<int32_t>(mConfig.rows);
    const int32_t columns = static_cast<int32_t>(mConfig.columns);
    // Any edge of a panel's size or more rejects every peak; held there, the sums stay small.
    const int32_t edge =
            static_cast<int32_t>(std::min<uint32_t>(mConfig.edgeRejectNodes, kMaxNodesPerSide));
    const uint64_t palmArea = mConfig.palmRejectionArea;
    mPeaks.clear();
    mPeakCount.assign(mArea.size(), 0);
    // Only nodes in a blob can be peaks; their order is made up for by the sort below.
    for (const Cell& cell : mMembers) {
        const int32_t r = cell.row;
        const int32_t c = cell.column;
        const size_t node = size_t(r) * columns + c;
        const int32_t value = mDelta[node];
        bool peak = true;
        for (int32_t nr = std::max(0, r - 1); peak && nr <= std::min(rows - 1, r + 1); ++nr) {
            for (int32_t nc = std::max(0, c - 1); nc <= std::min(columns - 1, c + 1); ++nc) {
                const size_t other = size_t(nr) * columns + nc;
                if (other == node) continue;
                // Strictly above the earlier neighbours, so a plateau has one peak.
                const bool earlier = other < node;
                if (mDelta[other] > value || (earlier && mDelta[other] == value)) {
                    peak = false;
                    break;
                }
            }
        }
        if (!peak) continue;
        ++mPeakCount[mLabel[node]];
        mPeaks.push_back(Peak{static_cast<uint32_t>(node), value, cell, 0, 0});
    }
    // Fingers side by side share a blob: a palm is a blob that reaches the area for each of
    // its peaks.
    auto isPalm = [&](int32_t label) {
        return palmArea != 0 && mArea[label] >= palmArea * mPeakCount[label];
    };
    for (size_t label = 0; label < mArea.size(); ++label) {
        if (isPalm(static_cast<int32_t>(label))) ++result->palmRejections;
    }
    size_t kept = 0;
    for (const Peak& p : mPeaks) {
        if (isPalm(mLabel[p.node])) continue;
        const int32_t r = p.cell.row;
        const int32_t c = p.cell.column;
        if (r < edge || c < edge || r >= rows - edge || c >= columns - edge) {
            ++result->edgeRejections;
            continue;
        }
        mPeaks[kept++] = p;
    }
    mPeaks.resize(kept);
    auto stronger = [](const Peak& a, const Peak& b) {
        return a.strength != b.strength ? a.strength > b.strength : a.node < b.node;
    };
    if (mPeaks.size() > kMaxCandidates) {
        std::nth_element(mPeaks.begin(), mPeaks.begin() + kMaxCandidates, mPeaks.end(), stronger);
        mPeaks.resize(kMaxCandidates);
    }
    std::sort(mPeaks.begin(), mPeaks.end(), stronger);
    for (Peak& p : mPeaks) centroid(p.cell, &p.x, &p.y);
}

void TouchPipeline::centroid(Cell peak, int32_t* x, int32_t* y) const {
    const int32_t rows = static_cast<int32_t>(mConfig.rows);
    const int32_t columns = static_cast<int32_t>(mConfig.columns);
    const int32_t r = peak.row;
    const int32_t c = peak.column;
    int64_t sum = 0;
    int64_t sumX = 0;
    int64_t sumY = 0;
    for (int32_t nr = std::max(0, r - 1); nr <= std::min(rows - 1, r + 1); ++nr) {
        for (int32_t nc = std::max(0, c - 1); nc <= std::min(columns - 1, c + 1); ++nc) {
            const int64_t w = std::max(0, mDelta[size_t(nr) * columns + nc]);
            sum += w;
            sumX += w * nc;
            sumY += w * nr;
        }
    }
    // The peak itself is above the floor, so sum is positive.
    *x = static_cast<int32_t>((sumX * 256 + sum / 2) / sum);
    *y = static_cast<int32_t>((sumY * 256 + sum / 2) / sum);
}

uint16_t TouchPipeline::takeId(const std::array<bool, kMaxTouches>& kept) {
    for (;;) {
        const uint16_t id = mState.nextId;
        mState.nextId = id == 65535 ? 1 : static_cast<uint16_t>(id + 1);
        if (id == 0) continue;
        bool inUse = false;
        for (size_t i = 0; i < mState.touches.size(); ++i) {
            if (kept[i] && mState.touches[i].id == id) inUse = true;
        }
        if (!inUse) return id;
    }
}

void TouchPipeline::track(FrameResult* result) {
    const std::vector<TouchSlot>& held = mState.touches;
    // Nearest pairs first; ties by the held touch's slot, then the peak's rank.
    mPairs.clear();
    const int64_t reach = int64_t(kMatchDistance) * kMatchDistance;
    for (size_t i = 0; i < held.size(); ++i) {
        for (size_t j = 0; j < mPeaks.size(); ++j) {
            const int64_t d = squaredDistance(held[i], mPeaks[j].x, mPeaks[j].y);
            if (d <= reach) mPairs.push_back(Pair{d, uint32_t(i), uint32_t(j)});
        }
    }
    std::sort(mPairs.begin(), mPairs.end(), [](const Pair& a, const Pair& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        if (a.held != b.held) return a.held < b.held;
        return a.peak < b.peak;
    });
    std::array<int32_t, kMaxCandidates> heldOf;
    heldOf.fill(-1);
    std::array<bool, kMaxTouches> matched{};
    for (const Pair& p : mPairs) {
        if (matched[p.held] || heldOf[p.peak] >= 0) continue;
        matched[p.held] = true;
        heldOf[p.peak] = static_cast<int32_t>(p.held);
    }

    // The strongest peaks that continue a touch or are strong enough to start one.
    std::array<uint32_t, kMaxTouches> chosen;
    size_t count = 0;
    std::array<bool, kMaxTouches> kept{};
    for (size_t j = 0; j < mPeaks.size() && count < mConfig.maxTouches; ++j) {
        const bool continues = heldOf[j] >= 0;
        if (!continues && mPeaks[j].strength < int32_t(mConfig.touchThreshold)) continue;
        if (continues) kept[heldOf[j]] = true;
        chosen[count++] = static_cast<uint32_t>(j);
    }

    // Continued touches stay in their slots' order, new ones follow.
    auto slotOf = [&](uint32_t j) {
        return heldOf[j] >= 0 && kept[heldOf[j]] ? heldOf[j] : int32_t(kMaxTouches);
    };
    std::stable_sort(chosen.begin(), chosen.begin() + count,
                     [&](uint32_t a, uint32_t b) { return slotOf(a) < slotOf(b); });
    for (size_t k = 0; k < count; ++k) {
        const Peak& p = mPeaks[chosen[k]];
        const int32_t slot = slotOf(chosen[k]);
        TouchSlot& touch = result->touches[k];
        touch.id = slot < int32_t(kMaxTouches) ? held[slot].id : takeId(kept);
        touch.x = static_cast<uint16_t>(std::clamp(p.x, 0, 65535));
        touch.y = static_cast<uint16_t>(std::clamp(p.y, 0, 65535));
        touch.strength = static_cast<uint16_t>(std::min(p.strength, 65535));
    }
    result->touchCount = static_cast<uint16_t>(count);
    mState.touches.assign(result->touches.begin(), result->touches.begin() + count);
}

}  // namespace touchpipeline
