/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A frame's standard normal draws: four values from each 64-bit output of an xorshift64*
 * stream (16 bits each, looked up in a table of 65536 equally likely values, whose tails end
 * near 4.3 sigma). The same seed gives the same values.
 *
 * The stream is cut into lanes that step side by side, each started where its stretch of the
 * sequence begins. The generator is linear over bits, so a jump ahead is one bit-matrix product
 * per frame, and the values are exactly one stream's, without each step waiting on the last.
 */

#ifndef GLINTPAD_EMULATOR_PANEL_GAUSSIANDRAWS_H
#define GLINTPAD_EMULATOR_PANEL_GAUSSIANDRAWS_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace glintPad {
namespace emulator {

class GaussianDraws {
  public:
    // For count values a frame.
    explicit GaussianDraws(size_t count = 0);

    size_t count() const { return mCount; }
    // Writes count() values, the stream started from seed (0 counts as 1).
    void draw(uint64_t seed, float* out) const;

  private:
    static constexpr size_t kLanes = 4;
    static constexpr size_t kMinOutputsForLanes = 256;
    // Columns of a linear map of 64-bit states: column i is the image of bit i.
    using BitMatrix = std::array<uint64_t, 64>;

    void drawTogether(const float* table, std::array<uint64_t, kLanes>& state, float* out) const;

    size_t mCount;
    size_t mLanes = 1;
    size_t mTogether = 0;                         // outputs each lane takes side by side
    std::array<size_t, kLanes + 1> mLaneStart{};  // in outputs of the stream
    std::array<BitMatrix, kLanes> mJumpToLane{};
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_PANEL_GAUSSIANDRAWS_H
