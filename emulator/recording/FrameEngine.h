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
#include <recordingformat/Packets.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "emulator/panel/NodeDefect.h"
#include "emulator/scenario/Scenario.h"

namespace glintPad {
namespace emulator {

// What the frames look like; the controller derives it from its configuration.
struct PanelGeometry {
    uint16_t rows = 32;
    uint16_t columns = 18;
    uint32_t reportRateHz = 120;
    uint16_t noiseLevel = 8;  // sigma of the noise, in node counts
    uint32_t scanFrequencyKhz = 200;
    uint32_t seed = 1;  // of the offsets, the noise and the synthetic fingers
    // The touch pipeline's parameters (docs/controller.md).
    uint16_t touchThreshold = 200;
    uint16_t releaseThreshold = 150;
    uint16_t maxTouches = 10;
    uint16_t baselineFilterWeight = 16;
    uint16_t edgeRejectNodes = 1;
    uint16_t palmRejectionArea = 12;
    uint32_t configChecksum = 0;  // ties every recording to the configuration behind it
    // The configuration block, for the pipeline-state packets (empty: none is written there).
    std::vector<uint8_t> configBlock;
};

// What the producer has done, for tests and benchmarks.
struct FrameEngineStats {
    uint64_t framesProduced = 0;
    uint64_t scheduleResets = 0;  // times the producer fell far behind and gave up catching up
};

class FrameEngine {
  public:
    static FrameEngine& instance();

    // Rows and columns are held to 1..kMaxNodesPerSide, the rate to 1..kMaxReportRateHz.
    // Takes effect from the next frame on; while a recording runs, a new panel shape waits
    // until the last recording has stopped, so a recording never changes its packet size.
    void setGeometry(const PanelGeometry& geometry);
    PanelGeometry geometry() const;
    // True while a new panel shape waits for the running recordings to stop.
    bool shapeWaiting() const;

    // Size in bytes of one frame packet for the current geometry (while recordings run, the
    // one they record).
    unsigned long framePacketSize() const;

    // 0, or a negative errno value: -EINVAL for a null or unprepared logger, -EALREADY when it
    // records already, -ESTALE when the logger was prepared for another packet size. The
    // logger gets frames of kind until it stops; every kind comes from the same raw frame.
    int start(DataLogger* logger, recordingformat::DataKind kind = recordingformat::DataKind::kRaw);
    // Returns once no further frame will be written through logger. -ENOENT when it was not
    // recording.
    int stop(DataLogger* logger);
    // The logger is being destroyed: forget it whether or not it was stopped.
    void detach(DataLogger* logger);

    // What the panel feels; every frame takes its contacts from it, and every recording
    // writes them as the frame's truth.
    Scenario& scenario() { return mScenario; }
    // Touches injected by events, on top of the scenario: x is the column, y the row, in
    // nodes (held to the panel). Each stays until clearTouches(); past
    // Scenario::kMaxHeldTouches the oldest goes. clearTouches also lifts added strokes.
    void injectTouch(uint16_t x, uint16_t y);
    void clearTouches();
    // The number the next frame will carry.
    uint64_t nextFrameNumber() const;

    // What the panel is exposed to: a charger (event 2) and glove mode (event 3).
    void setCharger(bool connected);
    void setGloveMode(bool on);
    // Defects planted in the panel for the self-test to find; replaces the list (those outside
    // the panel are left out when it is drawn).
    void setDefects(const std::vector<NodeDefect>& defects);
    std::vector<NodeDefect> defects() const;
    // The touch pipeline seeds its baseline anew from the next frames of the running
    // recordings (a producer that starts calibrates anyway); each recording gets the state
    // before the calibration's first frame, so that a re-run calibrates where it did.
    void calibrate();

    // Puts a marker (text of at most kMaxMarkerText bytes, longer is cut) before the next
    // frame of every recording that writes a file. Answers how many will get it, or -ENOENT
    // when none runs (the marker would be lost).
    int mark(const std::string& text);

    static constexpr uint16_t kMaxNodesPerSide = 256;
    static constexpr uint32_t kMaxReportRateHz = 100000;
    static constexpr size_t kMaxPendingMarkers = 64;

    FrameEngineStats stats() const;
    size_t recordingCount() const;

  private:
    FrameEngine() = default;

    struct Recording {
        DataLogger* logger;
        recordingformat::DataKind kind;
        bool toFile;  // not a live-only one: markers and truth go to files
    };

    void produce(uint64_t epoch);
    std::vector<Recording>::iterator find(DataLogger* logger);
    void waitUntilNotEnding(std::unique_lock<std::mutex>& lock, DataLogger* logger);
    int remove(DataLogger* logger);

    mutable std::mutex mLock;
    std::condition_variable mWake;        // the producer: a recording left, or a new rate
    std::condition_variable mEndingDone;  // stop and detach of the same logger
    PanelGeometry mRequested;             // what the controller asked for
    PanelGeometry mActive;                // what the frames follow while recordings run
    uint64_t mGeometryVersion = 0;
    std::vector<Recording> mRecordings;
    std::multiset<DataLogger*> mEnding;  // stopped, their writers still finishing
    Scenario mScenario;
    bool mCharger = false;
    bool mGloveMode = false;
    std::vector<NodeDefect> mDefects;
    uint64_t mDefectsVersion = 0;
    uint64_t mCalibrations = 0;  // asked for
    std::vector<std::string> mPendingMarkers;  // for the next frame
    std::thread mProducer;
    uint64_t mEpoch = 0;  // a producer of another epoch quits
    uint64_t mNextFrame = 1;
    FrameEngineStats mStats;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_RECORDING_FRAMEENGINE_H
