/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The emulated panel's frame producer. While at least one logger records, it produces frames
 * at the panel's report rate and fans each one out to every recording logger. The controller
 * tells it the panel's shape and the touches that events inject; it never takes the
 * service's lock.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_FRAMEENGINE_H
#define GLINTPAD_EMULATOR_RECORDING_FRAMEENGINE_H

#include <glintpad/DataLogger.h>

#include <cstdint>

namespace glintPad {
namespace emulator {

// What the frames look like; the controller derives it from its configuration.
struct PanelGeometry {
    uint16_t rows = 32;
    uint16_t columns = 18;
    uint32_t reportRateHz = 120;
    uint16_t noiseLevel = 8;       // amplitude of the noise floor, in node counts
    uint16_t touchThreshold = 200; // node value above which a blob counts as a touch
    uint32_t seed = 1;             // of the noise and of the synthetic fingers
    uint32_t configChecksum = 0;   // ties every recording to the configuration behind it
};

class FrameEngine {
public:
    static FrameEngine& instance();

    // Takes effect from the next frame on.
    void setGeometry(const PanelGeometry& geometry);
    PanelGeometry geometry() const;

    // Size in bytes of one frame packet for the current geometry.
    unsigned long framePacketSize() const;

    // 0, or a negative errno value: -EINVAL for a null or unprepared logger, -EALREADY when it
    // records already.
    int start(DataLogger* logger);
    // Returns once no further frame will be written through logger. -ENOENT when it was not
    // recording.
    int stop(DataLogger* logger);
    // The logger is being destroyed: forget it whether or not it was stopped.
    void detach(DataLogger* logger);

    // Touches injected by events, on top of the synthetic fingers.
    void injectTouch(uint16_t x, uint16_t y);
    void clearTouches();
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_FRAMEENGINE_H
