/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Events of the emulated controller, sendEvent(event, value):
 *
 *   1 screen         value 0 off, 1 on. Off drops injected touches; none can be injected
 *                    until the screen is on again (-EBUSY).
 *   2 charger        value 0 disconnected, 1 connected
 *   3 glove mode     value 0 off, 1 on
 *   4 inject touch   value (column << 16) | row, in nodes; -ERANGE outside the panel. The
 *                    touch stays in every frame until cleared.
 *   5 clear touches  value 0
 *
 * An unknown event answers -EOPNOTSUPP, a value the event does not take -EINVAL.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_CONTROLLEREVENTS_H
#define GLINTPAD_EMULATOR_CONTROLLER_CONTROLLEREVENTS_H

namespace glintPad {
namespace emulator {

constexpr int kEventScreen = 1;
constexpr int kEventCharger = 2;
constexpr int kEventGloveMode = 3;
constexpr int kEventInjectTouch = 4;
constexpr int kEventClearTouches = 5;

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_CONTROLLEREVENTS_H
