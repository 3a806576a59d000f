/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Events: the state each changes, and the values each refuses.
 */

#include <cerrno>

#include "emulator/controller/ControllerEvents.h"
#include "tests/emulator_controller/ControllerTestSupport.h"

namespace glintPad {
namespace emulator {
namespace {

using EventTest = ControllerTest;

// Sends events to a new controller and checks the return code and, for the switches, the state
// that follows. A touch travels in one int with the column in the upper 16 bits and the row in the
// lower 16, so column 17 and row 31 give 17 * 65536 + 31 = 1114143. Injected touches are held in
// the frame engine shared by the process and would outlast the controller, so the tests that
// inject one clear the touches at the end.
int touchAt(int column, int row) {
    return (column << 16) | row;
}

TEST_F(EventTest, SwitchesChangeTheState) {
    EXPECT_EQ(0, controller().sendEvent(kEventCharger, 1));
    EXPECT_EQ(0, controller().sendEvent(kEventGloveMode, 1));
    EXPECT_EQ(0, controller().sendEvent(kEventScreen, 0));
    ControllerState state = controller().state();
    EXPECT_TRUE(state.chargerConnected);
    EXPECT_TRUE(state.gloveMode);
    EXPECT_FALSE(state.screenOn);

    EXPECT_EQ(0, controller().sendEvent(kEventCharger, 0));
    EXPECT_EQ(0, controller().sendEvent(kEventScreen, 1));
    // state was a copy, so it has to be fetched again to show the new events.
    state = controller().state();
    EXPECT_FALSE(state.chargerConnected);
    EXPECT_TRUE(state.screenOn);
}

TEST_F(EventTest, TouchesInsideThePanelAreInjected) {
    EXPECT_EQ(0, controller().sendEvent(kEventInjectTouch, touchAt(0, 0)));
    // The last node of the default panel of 18 columns and 32 rows. The next two calls go one step
    // past a single edge each.
    EXPECT_EQ(0, controller().sendEvent(kEventInjectTouch, touchAt(17, 31)));
    EXPECT_EQ(-ERANGE, controller().sendEvent(kEventInjectTouch, touchAt(18, 0)));
    EXPECT_EQ(-ERANGE, controller().sendEvent(kEventInjectTouch, touchAt(0, 32)));
    EXPECT_EQ(-ERANGE, controller().sendEvent(kEventInjectTouch, -1));
    EXPECT_EQ(0, controller().sendEvent(kEventClearTouches, 0));
}

TEST_F(EventTest, NoTouchWhileTheScreenIsOff) {
    ASSERT_EQ(0, controller().sendEvent(kEventScreen, 0));
    // Column 1, row 1 is on the panel, so the refusal is due to the screen alone.
    EXPECT_EQ(-EBUSY, controller().sendEvent(kEventInjectTouch, touchAt(1, 1)));
    ASSERT_EQ(0, controller().sendEvent(kEventScreen, 1));
    EXPECT_EQ(0, controller().sendEvent(kEventInjectTouch, touchAt(1, 1)));
    EXPECT_EQ(0, controller().sendEvent(kEventClearTouches, 0));
}

TEST_F(EventTest, UnknownEventsAndValuesAreRefused) {
    const ControllerState before = controller().state();
    // One step outside the known event numbers on either side, then a negative number with an
    // otherwise plausible value.
    EXPECT_EQ(-EOPNOTSUPP, controller().sendEvent(0, 0));
    EXPECT_EQ(-EOPNOTSUPP, controller().sendEvent(6, 0));
    EXPECT_EQ(-EOPNOTSUPP, controller().sendEvent(-1, 1));
    // The switches take 0 or 1, and clearing takes 0; other values are refused, not read as true.
    EXPECT_EQ(-EINVAL, controller().sendEvent(kEventScreen, 2));
    EXPECT_EQ(-EINVAL, controller().sendEvent(kEventCharger, -1));
    EXPECT_EQ(-EINVAL, controller().sendEvent(kEventGloveMode, 7));
    EXPECT_EQ(-EINVAL, controller().sendEvent(kEventClearTouches, 1));
    const ControllerState after = controller().state();
    EXPECT_EQ(before.screenOn, after.screenOn);
    EXPECT_EQ(before.chargerConnected, after.chargerConnected);
    EXPECT_EQ(before.gloveMode, after.gloveMode);
}

}  // namespace
}  // namespace emulator
}  // namespace glintPad
