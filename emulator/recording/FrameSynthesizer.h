/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Draws the emulated panel's frames: a seeded noise floor and the contacts of the frame (what
 * the scenario says touches the panel) as smooth blobs. A frame depends only on the geometry,
 * the contacts and its frame number, so a recording can be reproduced.
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_FRAMESYNTHESIZER_H
#define GLINTPAD_EMULATOR_RECORDING_FRAMESYNTHESIZER_H

#include <cstdint>
#include <vector>

#include "emulator/panel/Contact.h"
#include "emulator/panel/NodeDefect.h"
#include "emulator/recording/FrameEngine.h"

namespace glintPad {
namespace emulator {

class FrameSynthesizer {
  public:
    explicit FrameSynthesizer(const PanelGeometry& geometry);

    const PanelGeometry& geometry() const { return mGeometry; }
    size_t packetSize() const { return mPacketSize; }

    // Writes the whole frame packet (packetSize() bytes) for frame number n; the dropped
    // count is left 0 for each logger to fill in.
    void render(uint64_t frameNumber, uint64_t timestampNs,
                const std::vector<Contact>& contacts, uint8_t* packet);

    // Defects every frame from now on shows; nodes outside the panel are ignored.
    void setDefects(const std::vector<NodeDefect>& defects) { mDefects = defects; }

  private:
    void addBlob(const Contact& contact);
    void applyDefects(uint64_t frameNumber);

    PanelGeometry mGeometry;
    size_t mPacketSize;
    std::vector<uint32_t> mNodes;  // wide, so blobs add up before they are clipped
    std::vector<NodeDefect> mDefects;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_FRAMESYNTHESIZER_H
