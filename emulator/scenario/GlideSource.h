/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The "glide" scenario: two fingers that glide across the panel as smooth blobs and lift off
 * now and then, from the panel's seed and the frame number alone.
 */

#ifndef GLINTPAD_EMULATOR_SCENARIO_GLIDESOURCE_H
#define GLINTPAD_EMULATOR_SCENARIO_GLIDESOURCE_H

#include <cstdint>
#include <vector>

#include "emulator/panel/Contact.h"

namespace glintPad {
namespace emulator {

class GlideSource : public ContactSource {
  public:
    static constexpr int kFingers = 2;
    static constexpr double kStrength = 1000;
    static constexpr uint64_t kStrokeFrames = 240;  // each finger lifts for one stroke in four

    GlideSource(uint16_t rows, uint16_t columns, uint32_t seed);

    void contactsAt(uint64_t frameNumber, uint64_t timestampNs, std::vector<Contact>* out) override;

  private:
    uint16_t mRows;
    uint16_t mColumns;
    double mPhase[4];
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_SCENARIO_GLIDESOURCE_H
