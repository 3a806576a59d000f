/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The controller's baseline: a reference per node that follows the raw counts slowly, so
 * that raw minus baseline (the delta) shows what changed: a touch as a positive delta. Each
 * frame moves a node's baseline weight/256 of the way to its raw count, except while the
 * raw count stands a touch threshold or more above it: a held touch does not fade into the
 * baseline. A drop below it is followed, so a touch that was there at the start recovers.
 * Starts at zero, the emulated panel's untouched level. One thread (the frame producer).
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_BASELINETRACKER_H
#define GLINTPAD_EMULATOR_RECORDING_BASELINETRACKER_H

#include <recordingformat/Packets.h>

#include <cstdint>
#include <vector>

namespace glintPad {
namespace emulator {

class BaselineTracker {
  public:
    explicit BaselineTracker(size_t nodes) : mBaseline(nodes, 0) {}

    size_t nodes() const { return mBaseline.size(); }

    // Follows one raw frame packet of nodes() nodes.
    void update(const uint8_t* rawPacket, uint32_t weight, uint16_t touchThreshold);

    // Writes the packet of kind (baseline or delta) for a raw one of length bytes, as it
    // stood when update last saw it.
    void derive(const uint8_t* rawPacket, size_t length, recordingformat::DataKind kind,
                uint8_t* out) const;

  private:
    std::vector<int64_t> mBaseline;  // in 1/256 counts, so slow weights still move it
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_BASELINETRACKER_H
