/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/panel/GaussianDraws.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace glintPad {
namespace emulator {

namespace {

constexpr uint64_t kOutputMultiplier = 0x2545F4914F6CDD1Dull;

// One step of xorshift64: linear over the bits of the state.
inline uint64_t step(uint64_t state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state;
}

// The standard normal's quantile (P. J. Acklam's rational approximation, good to about 1e-9).
double normalQuantile(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                               -2.759285104469687e+02, 1.383577518672690e+02,
                               -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                               -1.556989798598866e+02, 6.680131188771972e+01,
                               -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                               -2.400758277161838e+00, -2.549732539343734e+00,
                               4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                               2.445134137142996e+00, 3.754408661907416e+00};
    const double low = 0.02425;
    if (p < low || p > 1 - low) {
        const double q = std::sqrt(-2 * std::log(p < low ? p : 1 - p));
        const double x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
        return p < low ? x : -x;
    }
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

const std::array<float, 65536>& gaussianTable() {
    static const std::array<float, 65536>* table = [] {
        auto* t = new std::array<float, 65536>();
        for (size_t i = 0; i < t->size(); ++i) {
            (*t)[i] = static_cast<float>(normalQuantile((double(i) + 0.5) / 65536.0));
        }
        return t;
    }();
    return *table;
}

using BitMatrix = std::array<uint64_t, 64>;

uint64_t apply(const BitMatrix& m, uint64_t state) {
    uint64_t image = 0;
    for (size_t bit = 0; bit < 64; ++bit) image ^= m[bit] & (0 - ((state >> bit) & 1));
    return image;
}

BitMatrix compose(const BitMatrix& outer, const BitMatrix& inner) {
    BitMatrix m;
    for (size_t bit = 0; bit < 64; ++bit) m[bit] = apply(outer, inner[bit]);
    return m;
}

BitMatrix identity() {
    BitMatrix m;
    for (size_t bit = 0; bit < 64; ++bit) m[bit] = uint64_t(1) << bit;
    return m;
}

// The map of n steps, by squaring.
BitMatrix steps(size_t n) {
    BitMatrix result = identity();
    BitMatrix power;
    for (size_t bit = 0; bit < 64; ++bit) power[bit] = step(uint64_t(1) << bit);
    for (; n != 0; n >>= 1) {
        if (n & 1) result = compose(power, result);
        power = compose(power, power);
    }
    return result;
}

// The four values of one output, in one store.
inline void spread(uint64_t output, const float* table, float* out) {
    const float values[4] = {table[output & 0xFFFF], table[(output >> 16) & 0xFFFF],
                             table[(output >> 32) & 0xFFFF], table[output >> 48]};
    memcpy(out, values, sizeof values);
}

// As many of them as fit: the stream's last output may cover fewer than four nodes.
inline void spreadPart(uint64_t output, const float* table, float* out, size_t take) {
    for (size_t k = 0; k < take; ++k, output >>= 16) out[k] = table[output & 0xFFFF];
}

}  // namespace

GaussianDraws::GaussianDraws(size_t count) : mCount(count) {
    gaussianTable();
    const size_t outputs = (count + 3) / 4;
    // A jump costs a few hundred steps' worth: a short stream is one lane.
    mLanes = outputs >= kMinOutputsForLanes ? kLanes : 1;
    for (size_t lane = 0; lane <= mLanes; ++lane) mLaneStart[lane] = outputs * lane / mLanes;
    for (size_t lane = 1; lane < mLanes; ++lane) mJumpToLane[lane] = steps(mLaneStart[lane]);
    if (mLanes == 1) return;
    // Side by side while every lane has a whole output left before its last.
    size_t shortest = outputs;
    for (size_t lane = 0; lane < mLanes; ++lane) {
        shortest = std::min(shortest, mLaneStart[lane + 1] - mLaneStart[lane]);
    }
    mTogether = shortest - 1;
}

void GaussianDraws::draw(uint64_t seed, float* out) const {
    const float* table = gaussianTable().data();
    std::array<uint64_t, kLanes> state;
    state[0] = seed == 0 ? 1 : seed;
    for (size_t lane = 1; lane < mLanes; ++lane) state[lane] = apply(mJumpToLane[lane], state[0]);
    if (mLanes == kLanes) drawTogether(table, state, out);
    // Each lane finishes alone what is left of its stretch, the stream's partial last output
    // among it.
    for (size_t lane = 0; lane < mLanes; ++lane) {
        for (size_t index = mLaneStart[lane] + mTogether; index < mLaneStart[lane + 1]; ++index) {
            state[lane] = step(state[lane]);
            spreadPart(state[lane] * kOutputMultiplier, table, out + 4 * index,
                       std::min<size_t>(4, mCount - 4 * index));
        }
    }
}

void GaussianDraws::drawTogether(const float* table, std::array<uint64_t, kLanes>& state,
                                 float* out) const {
    std::array<float*, kLanes> laneOut;
    for (size_t lane = 0; lane < kLanes; ++lane) laneOut[lane] = out + 4 * mLaneStart[lane];
    // The table (256 KiB) is out of the cache when frames come every few milliseconds: the
    // lanes' loads are independent, so their misses overlap.
    for (size_t k = 0; k < mTogether; ++k) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            state[lane] = step(state[lane]);
            spread(state[lane] * kOutputMultiplier, table, laneOut[lane] + 4 * k);
        }
    }
}

}  // namespace emulator
}  // namespace glintPad
