/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/FrameSynthesizer.h"

#include <cstring>

#include <recordingformat/Layout.h>
#include <touchpipeline/PipelineState.h>

namespace glintPad {
namespace emulator {

// Turns a panel geometry and a frame's contacts into recording packets. render() lets the panel
// model fill mRaw, runs the pipeline over those counts and encodes nodes, touches and header.
// derive() then swaps the node values for the pipeline's baseline or delta, so it has to follow
// the render() of the same frame and come before the next one. encodeState() goes ahead of
// render(), which moves the pipeline on.
touchpipeline::PipelineConfig pipelineConfigOf(const PanelGeometry& g) {
    touchpipeline::PipelineConfig c;
    c.rows = g.rows;
    c.columns = g.columns;
    c.touchThreshold = g.touchThreshold;
    // Holds the release threshold at or below the touch threshold: touch 100 with release 150
    // gives 100, while the defaults 200 and 150 pass unchanged.
    c.releaseThreshold = std::min(g.releaseThreshold, g.touchThreshold);
    c.maxTouches = g.maxTouches;
    c.baselineFilterWeight = g.baselineFilterWeight;
    c.edgeRejectNodes = g.edgeRejectNodes;
    c.palmRejectionArea = g.palmRejectionArea;
    c.configChecksum = g.configChecksum;
    return c;
}

PanelSettings FrameSynthesizer::panelSettingsOf(const PanelGeometry& g) {
    PanelSettings s;
    s.rows = g.rows;
    s.columns = g.columns;
    s.reportRateHz = g.reportRateHz;
    s.noiseLevel = g.noiseLevel;
    s.scanFrequencyKhz = g.scanFrequencyKhz;
    s.seed = g.seed;
    return s;
}

FrameSynthesizer::FrameSynthesizer(const PanelGeometry& geometry)
    : mGeometry(geometry),
      mPacketSize(recordingformat::framePacketSize(geometry.rows, geometry.columns)),
      mPanel(panelSettingsOf(geometry)),
      mPipeline(pipelineConfigOf(geometry)),
      mRaw(size_t(geometry.rows) * geometry.columns) {}

void FrameSynthesizer::calibrateUntouched(uint64_t firstFrame,
                                          const PanelConditions& conditions) {
    mPipeline.calibrate();
    const std::vector<Contact> untouched;
    for (uint64_t k = touchpipeline::kCalibrationFrames; k > 0; --k) {
        // The frame number stops at 0 because the unsigned subtraction would wrap: with firstFrame
        // 3, k of 3 or more draws frame 0, k = 2 draws frame 1 and k = 1 draws frame 2.
        mPanel.render(firstFrame > k ? firstFrame - k : 0, untouched, conditions, mRaw.data());
        mPipeline.process(mRaw.data(), mRaw.size(), &mResult);
    }
    // Drops the last calibration frame's result, so that lastResult() does not report it before
    // the first render().
    mResult = touchpipeline::FrameResult();
}

bool FrameSynthesizer::reconfigure(const PanelGeometry& geometry) {
    // mRaw and mPacketSize get their size in the constructor alone, so another shape needs a new
    // synthesizer.
    if (geometry.rows != mGeometry.rows || geometry.columns != mGeometry.columns) return false;
    mGeometry = geometry;
    mPanel.setSettings(panelSettingsOf(geometry));
    // The controller checked the configuration; an unsound one keeps the parameters there are.
    mPipeline.setConfig(pipelineConfigOf(geometry));
    return true;
}

size_t FrameSynthesizer::statePacketSize() const {
    // The configuration block counts only when it is exactly kConfigBlockSize bytes long.
    return touchpipeline::statePacketSize(mGeometry.rows, mGeometry.columns,
                                          mGeometry.configBlock.size() ==
                                                  touchpipeline::kConfigBlockSize);
}

void FrameSynthesizer::encodeState(uint64_t frameNumber, uint8_t* out) const {
    touchpipeline::encodeStatePacket(frameNumber, mPipeline.state(), mGeometry.configBlock, out);
}

void FrameSynthesizer::render(uint64_t frameNumber, uint64_t timestampNs,
                              const std::vector<Contact>& contacts,
                              const PanelConditions& conditions, uint8_t* packet) {
    const uint16_t rows = mGeometry.rows;
    const uint16_t columns = mGeometry.columns;
    // The nodes are written whole below; only the rest needs clearing.
    const size_t nodesEnd = recordingformat::kFrameNodesOffset + 2 * mRaw.size();
    // Has to come before the touch slots and the header are written. The buffer may still hold an
    // older frame; with 32 x 18 nodes, the 1152 bytes from kFrameNodesOffset on are skipped.
    memset(packet, 0, recordingformat::kFrameNodesOffset);
    memset(packet + nodesEnd, 0, mPacketSize - nodesEnd);
    mPanel.render(frameNumber, contacts, conditions, mRaw.data());
    mPipeline.process(mRaw.data(), mRaw.size(), &mResult);
    recordingformat::putRawFrameNodes(packet, mRaw.data(), mRaw.size());
    recordingformat::FrameHeader header;
    // Touches past kTouchSlots are left out of the packet, though mResult still has them.
    header.touchCount = std::min<uint16_t>(mResult.touchCount, recordingformat::kTouchSlots);
    for (size_t i = 0; i < header.touchCount; ++i) {
        recordingformat::putTouchSlot(packet, rows, columns, i, mResult.touches[i]);
    }
    header.number = frameNumber;
    header.timestampNs = timestampNs;
    header.rows = rows;
    header.columns = columns;
    header.configChecksum = mGeometry.configChecksum;
    recordingformat::encodeFrameHeader(header, packet);
}

void FrameSynthesizer::derive(const uint8_t* rawPacket, recordingformat::DataKind kind,
                              uint8_t* out) const {
    // The copy carries over the raw packet's header and touches; the calls below replace the data
    // kind and the nodes.
    memcpy(out, rawPacket, mPacketSize);
    const bool nodesSigned = recordingformat::dataKindIsSigned(kind);
    recordingformat::putFrameData(out, kind, nodesSigned);
    // Any kind other than kDelta gets the baseline, so kRaw must not be passed.
    const std::vector<int32_t>& values = kind == recordingformat::DataKind::kDelta
                                                 ? mPipeline.delta()
                                                 : mPipeline.baseline();
    recordingformat::putFrameNodes(out, nodesSigned, values.data(), values.size());
}

}  // namespace emulator
}  // namespace glintPad
