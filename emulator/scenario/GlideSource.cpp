/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/scenario/GlideSource.h"

#include <cmath>

namespace glintPad {
namespace emulator {

namespace {

// Computes the contacts of two fingers on slow sine paths; the constructor turns the seed into
// four phases, and contactsAt works from these and the frame number, keeping no state between
// frames.
constexpr double kTwoPi = 6.283185307179586;

uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

GlideSource::GlideSource(uint16_t rows, uint16_t columns, uint32_t seed)
    : mRows(rows), mColumns(columns) {
    for (int i = 0; i < 4; ++i) {
        mPhase[i] = double(splitMix(uint64_t(seed) * 4 + i) % 1000) / 1000.0 * kTwoPi;
    }
}

void GlideSource::contactsAt(uint64_t frameNumber, uint64_t, std::vector<Contact>* out) {
    const double maxX = mColumns > 0 ? double(mColumns - 1) : 0;
    const double maxY = mRows > 0 ? double(mRows - 1) : 0;
    for (int f = 0; f < kFingers; ++f) {
        // The second finger runs half a stroke, 120 frames, ahead: the first is lifted in frames
        // 720 to 959, the second in 600 to 839.
        const uint64_t stroke = (frameNumber + f * kStrokeFrames / 2) / kStrokeFrames;
        if (stroke % 4 == 3) continue;
        const double t = double(frameNumber) / kStrokeFrames * kTwoPi / (3 + f);
        Contact c;
        c.id = static_cast<uint16_t>(f);
        // Sine stays within -1 to 1, so x keeps to 10 to 90 percent of maxX.
        c.x = maxX * (0.5 + 0.4 * std::sin(t + mPhase[f]));
        c.y = maxY * (0.5 + 0.4 * std::cos(t * 0.7 + mPhase[f + 2]));
        c.strength = kStrength;
        c.sigma = kFingerSigma;
        out->push_back(c);
    }
}

}  // namespace emulator
}  // namespace glintPad
