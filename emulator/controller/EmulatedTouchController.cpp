/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Placeholder controller until the emulated panel lands: it exists, answers events and
 * refuses the rest.
 */

#include <glintpad/TouchController.h>

#include <cerrno>

namespace glintPad {

namespace {

class EmulatedTouchController : public TouchController {
public:
    unsigned long getPacketSize() override { return 0; }
    unsigned long getConfigParams(void*, unsigned long) override { return 0; }
    int getConfigParams(SerializableMap&) override { return -ENOSYS; }
    int setConfigParams(const void*, unsigned long) override { return -ENOSYS; }
    int getConfigDataEx(std::string, void*&, unsigned long&) override { return -ENOSYS; }
    int reloadConfig(std::string*) override { return -ENOSYS; }
    int sendCommand(SerializableMap&, SerializableMap&, unsigned int) override { return -ENOSYS; }
    int sendEvent(int, int) override { return 0; }
    int startRecord(DataLogger*) override { return -ENOSYS; }
    int stopRecord(DataLogger*) override { return 0; }
};

}  // namespace

TouchController* TouchController::mInst = new EmulatedTouchController();

}  // namespace glintPad
