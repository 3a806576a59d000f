/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How the emulated panel reads: raw counts per node for a frame and what touches it. A node
 * reads its offset (a fixed pattern from the seed, about 2300 to 3700 counts, as a real panel's
 * mutual capacitance reads), plus the contacts' signal, plus Gaussian noise of sigma
 * noiseLevel counts, plus what the conditions add:
 *
 *   drift      the offsets swing slowly, as with temperature: up to +-1900 counts over a 120 s
 *              period, each node by its own gain of 0.5 to 1.5, so at most 150 counts a second;
 *   charger    common-mode noise couples in by how close the scan frequency, or its odd
 *              harmonics, lies to the charger's lines (chargerCoupling());
 *   glove      a finger's (and a weak finger's) signal falls to kGloveScale; a palm's does not.
 *
 * Contacts are Gaussian blobs (position, sigma, peak strength). Planted defects change single
 * nodes: an open node's line is cut, so it reads 0 (no offset, no signal, no noise); a shorted
 * node reads exactly what its neighbour in the next column reads (in the last column the one
 * in the next row; the last node has none); a noisy node has kNoisySigmaFactor times the
 * panel's sigma (at least kMinNoisySigma).
 *
 * A frame depends only on the settings, the defects, the contacts and its frame number, so a
 * test can draw the same frame twice. One thread at a time.
 */

#ifndef GLINTPAD_EMULATOR_PANEL_PANELMODEL_H
#define GLINTPAD_EMULATOR_PANEL_PANELMODEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/panel/Contact.h"
#include "emulator/panel/GaussianDraws.h"
#include "emulator/panel/NodeDefect.h"

namespace glintPad {
namespace emulator {

struct PanelSettings {
    uint16_t rows = 32;
    uint16_t columns = 18;
    uint32_t reportRateHz = 120;  // frame numbers become time for the drift
    uint32_t noiseLevel = 8;      // sigma of the noise, in counts
    uint32_t scanFrequencyKhz = 200;
    uint32_t seed = 1;
};

// What the panel is exposed to, frame by frame.
struct PanelConditions {
    bool chargerConnected = false;
    bool gloveMode = false;
    bool drift = false;
};

class PanelModel {
  public:
    static constexpr double kGloveScale = 0.4;
    // Sigma, in counts, that the charger adds at a coupling of 1.
    static constexpr double kChargerSigma = 60;
    static constexpr double kNoisySigmaFactor = 8;
    static constexpr double kMinNoisySigma = 64;
    static constexpr double kDriftAmplitude = 1900;  // counts, at a node gain of 1
    static constexpr double kDriftPeriodSeconds = 120;

    explicit PanelModel(const PanelSettings& settings);

    const PanelSettings& settings() const { return mSettings; }
    // New settings; the offsets stay unless the shape or the seed changed.
    void setSettings(const PanelSettings& settings);

    // Defects outside the panel are left out; a later one at the same node wins.
    void setDefects(const std::vector<NodeDefect>& defects);
    const std::vector<NodeDefect>& defects() const { return mDefects; }

    // Writes rows x columns raw counts, row by row, for frame frameNumber.
    void render(uint64_t frameNumber, const std::vector<Contact>& contacts,
                const PanelConditions& conditions, uint16_t* out);

    // A node's offset without drift, in counts.
    int32_t offset(size_t node) const { return mOffsets[node]; }
    // The charger's noise sigma, in counts, at the settings' scan frequency.
    double chargerSigma() const { return kChargerSigma * chargerCoupling(mSettings.scanFrequencyKhz); }

    // 0..1: how strongly the charger's noise reaches a scan at this frequency. The charger
    // switches at 125 kHz: lines at 125, 250, 375 and 500 kHz of amplitude 1, 1/2, 1/3 and 1/4,
    // each a Gaussian 6 kHz wide; the scan hears its own frequency fully and its 3rd and 5th
    // harmonics at 1/3 and 1/5. So 125 kHz couples fully, 250 kHz by half, 200 kHz not at all.
    static double chargerCoupling(uint32_t scanFrequencyKhz);

  private:
    // Above this sigma the noise may not fit 32-bit counts: such a panel is drawn node by node.
    static constexpr float kMaxFastSigma = 1 << 20;

    // A contact as drawn: its peak (glove mode applied) and the rectangle its blob reaches.
    struct Blob {
        double x = 0;
        double y = 0;
        double strength = 0;
        double spread = 0;  // 2 sigma^2
        int radius = 0;
        int firstRow = 0;
        int lastRow = -1;
        int firstColumn = 0;
        int lastColumn = -1;
    };
    struct Span {
        size_t first = 1;  // empty when first > last
        size_t last = 0;
    };

    void makeOffsets();
    // False when the contact draws nothing on this panel.
    bool blobOf(const Contact& contact, bool glove, Blob* blob) const;
    void addBlob(const Blob& blob);
    void drawNoise(uint64_t frameNumber);
    // One node's count before clamping, defects and all, from this frame's signal and noise.
    int64_t nodeValue(size_t node, int64_t drift, float sigma, float noisySigma) const;
    // Every node as if it had no defect, in 32-bit lanes.
    void drawFast(int64_t drift, float sigma, uint16_t* out);

    PanelSettings mSettings;
    std::vector<int32_t> mOffsets;
    std::vector<int32_t> mDriftGain;  // in 1/1024
    std::vector<NodeDefect> mDefects;
    std::vector<uint8_t> mDefectAt;  // 0 none, else DefectKind + 1
    std::vector<Blob> mBlobs;        // of one frame
    std::vector<double> mSignal;     // the blobs of one frame, valid where they reach:
    Span mSignalRows;
    Span mSignalColumns;
    std::vector<int32_t> mSignalCounts;  // one row's signal, rounded
    GaussianDraws mDraws;
    std::vector<float> mNoise;       // one frame's standard normal draws
    std::vector<int32_t> mLevel;     // offset plus drift, kept while the drift stays
    int64_t mLevelDrift = 0;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_PANEL_PANELMODEL_H
