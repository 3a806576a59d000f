/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Draws the emulated controller's frames: the panel model reads the frame's contacts as raw
 * counts, and the touch pipeline finds the touches in them, as a controller's firmware would.
 * The raw frame packet carries the pipeline's touches; the baseline and delta packets of the
 * same frame come from the pipeline's baseline. Raw frames depend only on the geometry, the
 * defects, the contacts and the frame number; the touches also on the pipeline's state, which
 * a recording carries in its pipeline-state packets. One thread (the frame producer).
 */

#ifndef GLINTPAD_EMULATOR_RECORDING_FRAMESYNTHESIZER_H
#define GLINTPAD_EMULATOR_RECORDING_FRAMESYNTHESIZER_H

#include <cstdint>
#include <vector>

#include <recordingformat/Packets.h>
#include <touchpipeline/TouchPipeline.h>

#include "emulator/panel/Contact.h"
#include "emulator/panel/NodeDefect.h"
#include "emulator/panel/PanelModel.h"
#include "emulator/recording/FrameEngine.h"

namespace glintPad {
namespace emulator {

// The pipeline's parameters out of a geometry.
touchpipeline::PipelineConfig pipelineConfigOf(const PanelGeometry& geometry);

class FrameSynthesizer {
  public:
    // The pipeline starts fresh: its first frames calibrate the baseline.
    explicit FrameSynthesizer(const PanelGeometry& geometry);

    // What a controller does as it starts: it calibrates on the untouched panel (the frames
    // just before firstFrame, under these conditions), so that a touch held when recording
    // starts is seen as one.
    void calibrateUntouched(uint64_t firstFrame, const PanelConditions& conditions);

    const PanelGeometry& geometry() const { return mGeometry; }
    size_t packetSize() const { return mPacketSize; }

    // New parameters for the same shape: the panel and the pipeline go on from where they
    // are. False (and nothing changes) for another shape.
    bool reconfigure(const PanelGeometry& geometry);
    void setDefects(const std::vector<NodeDefect>& defects) { mPanel.setDefects(defects); }
    // The pipeline's baseline is seeded anew from the next frames.
    void calibrate() { mPipeline.calibrate(); }

    // The pipeline-state packet of the frame about to be rendered: the state it starts from.
    size_t statePacketSize() const;
    void encodeState(uint64_t frameNumber, uint8_t* out) const;

    // Writes the whole raw frame packet (packetSize() bytes) for frame n, with the touches
    // the pipeline found; the dropped count is left 0 for each logger to fill in.
    void render(uint64_t frameNumber, uint64_t timestampNs, const std::vector<Contact>& contacts,
                const PanelConditions& conditions, uint8_t* packet);
    void render(uint64_t frameNumber, uint64_t timestampNs, const std::vector<Contact>& contacts,
                uint8_t* packet) {
        render(frameNumber, timestampNs, contacts, PanelConditions(), packet);
    }
    // Writes the packet of kind (baseline or delta) for the raw packet render() last wrote.
    void derive(const uint8_t* rawPacket, recordingformat::DataKind kind, uint8_t* out) const;

    const touchpipeline::FrameResult& lastResult() const { return mResult; }
    const touchpipeline::TouchPipeline& pipeline() const { return mPipeline; }
    const PanelModel& panel() const { return mPanel; }

  private:
    static PanelSettings panelSettingsOf(const PanelGeometry& geometry);

    PanelGeometry mGeometry;
    size_t mPacketSize;
    PanelModel mPanel;
    touchpipeline::TouchPipeline mPipeline;
    touchpipeline::FrameResult mResult;
    std::vector<uint16_t> mRaw;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_FRAMESYNTHESIZER_H
