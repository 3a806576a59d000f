/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated controller's events.
 */

#include "emulator/controller/ControllerEvents.h"

#include <glintpad/TLog.h>

#include <cerrno>

#include "emulator/controller/EmulatedTouchController.h"
#include "emulator/recording/FrameEngine.h"

namespace glintPad {
namespace emulator {

namespace {

// Applies one numbered event to the emulated controller while holding mLock. The second argument
// is a switch, a packed position or a required zero, depending on the event. Accepted switches are
// recorded in mState and, where frames are affected, passed on to the shared FrameEngine. A
// refused argument returns before either is changed.
constexpr char kTag[] = "glintPad";
constexpr char kModule[] = "EmulatedController";

// Reads an on/off value; false for anything else.
bool readSwitch(int value, bool* on) {
    if (value != 0 && value != 1) return false;
    *on = value == 1;
    return true;
}

}  // namespace

int EmulatedTouchController::sendEvent(int first, int second) {
    std::lock_guard<std::mutex> guard(mLock);
    bool on = false;
    switch (first) {
        case kEventScreen:
            if (!readSwitch(second, &on)) return -EINVAL;
            mState.screenOn = on;
            // Switching off also drops current touches; switching on brings none back, and
            // injection is refused while the screen is off.
            if (!on) FrameEngine::instance().clearTouches();
            break;
        case kEventCharger:
            if (!readSwitch(second, &on)) return -EINVAL;
            mState.chargerConnected = on;
            FrameEngine::instance().setCharger(on);
            break;
        case kEventGloveMode:
            if (!readSwitch(second, &on)) return -EINVAL;
            mState.gloveMode = on;
            FrameEngine::instance().setGloveMode(on);
            break;
        case kEventInjectTouch: {
            const uint32_t packed = static_cast<uint32_t>(second);
            // The column is in the upper 16 bits and the row in the lower: 0x00050003 means column
            // 5, row 3. The unsigned cast keeps the shift from copying a sign bit into the column.
            const uint32_t column = packed >> 16;
            const uint32_t row = packed & 0xFFFF;
            // Positions count from zero, so with 18 columns the last valid one is 17. This check
            // precedes the screen check, so a bad position gives -ERANGE even with the screen off.
            if (column >= mConfig[kColumns] || row >= mConfig[kRows]) return -ERANGE;
            if (!mState.screenOn) return -EBUSY;
            FrameEngine::instance().injectTouch(static_cast<uint16_t>(column),
                                                static_cast<uint16_t>(row));
            break;
        }
        case kEventClearTouches:
            if (second != 0) return -EINVAL;
            FrameEngine::instance().clearTouches();
            break;
        default:
            printTLog(3, kTag, kModule, __LINE__, "unknown event %d (%d)", first, second);
            return -EOPNOTSUPP;
    }
    // Reached only by events that were carried out; refusals have already returned.
    printTLog(1, kTag, kModule, __LINE__, "event %d (%d)", first, second);
    return 0;
}

}  // namespace emulator
}  // namespace glintPad
