/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The framework's one controller, made when the library loads and used until exit.
 */

#include "emulator/controller/EmulatedTouchController.h"

namespace glintPad {

TouchController* TouchController::mInst = new emulator::EmulatedTouchController();

}  // namespace glintPad
