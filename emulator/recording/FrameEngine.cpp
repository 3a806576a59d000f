/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Placeholder until the frame producer lands: it produces nothing.
 */

#include "emulator/recording/FrameEngine.h"

#include <cerrno>

namespace glintPad {
namespace emulator {

FrameEngine& FrameEngine::instance() {
    static FrameEngine* engine = new FrameEngine();
    return *engine;
}

void FrameEngine::setGeometry(const PanelGeometry&) {}

PanelGeometry FrameEngine::geometry() const {
    return PanelGeometry();
}

unsigned long FrameEngine::framePacketSize() const {
    return 0;
}

int FrameEngine::start(DataLogger*) {
    return -ENOSYS;
}

int FrameEngine::stop(DataLogger*) {
    return -ENOENT;
}

void FrameEngine::detach(DataLogger*) {}

void FrameEngine::injectTouch(uint16_t, uint16_t) {}

void FrameEngine::clearTouches() {}

}  // namespace emulator
}  // namespace glintPad
