/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Defects a test can plant in the emulated panel, so that the self-test has something to find.
 * The panel model applies them to every raw frame it renders.
 */

#ifndef GLINTPAD_EMULATOR_PANEL_NODEDEFECT_H
#define GLINTPAD_EMULATOR_PANEL_NODEDEFECT_H

#include <cstdint>

namespace glintPad {
namespace emulator {

enum class DefectKind : uint8_t {
    kOpen = 0,   // no signal and a low offset
    kShort = 1,  // the node's line reads alike with its neighbour's (the next row or column)
    kNoisy = 2,  // a much higher noise sigma than the panel's
};

struct NodeDefect {
    uint16_t row = 0;
    uint16_t column = 0;
    DefectKind kind = DefectKind::kOpen;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_PANEL_NODEDEFECT_H
