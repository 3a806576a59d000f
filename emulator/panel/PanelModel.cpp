/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/panel/PanelModel.h"

#include <algorithm>
#include <cmath>

namespace glintPad {
namespace emulator {

namespace {

// Turns contacts, conditions and planted defects into one frame of raw 16-bit counts. Offsets and
// drift gains are hashed from the seed, and made again only when the shape or the seed changes.
// For each frame render() sums the blobs into mSignal and draws the noise, then picks a path by
// sigma: drawFast() in 32-bit sums with nodeValue() redoing the defective nodes, or nodeValue() in
// 64 bits for every node. Shorts come last, because they copy finished counts. Both paths rely on
// mSignalRows and mSignalColumns being set first, as mSignal is stale outside them.
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxBlobRadius = 96;  // nodes drawn around a blob's centre, at most

// Each step can be undone, so different inputs never give the same result, and neighbouring node
// or frame numbers end up with unrelated bits.
uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Rounds half away from zero, as std::lround does, without its library call and without a
// branch on the sign, which noise would make unpredictable: this runs for every node of every
// frame.
inline int64_t rounded(double x) {
    // The cast cuts toward zero: -2.5 becomes -3.0 and gives -3, while 2.4 becomes 2.9 and gives
    // 2.
    return static_cast<int64_t>(x + std::copysign(0.5, x));
}

inline uint16_t clampedCount(int64_t value) {
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535));
}

// rounded() of a float product, in float: a float's fraction is exact, so comparing it with
// one half rounds exactly as rounded(double(x)) does, and the loop keeps to 32-bit lanes.
inline int32_t roundedFloat(float x) {
    const int32_t whole = static_cast<int32_t>(x);
    const float fraction = x - static_cast<float>(whole);
    // For -2.5 whole is -2 and fraction -0.5, so the result is -3. The cast above needs x within
    // int32_t, which kMaxFastSigma ensures for the noise.
    return whole + (fraction >= 0.5f) - (fraction <= -0.5f);
}

// Signal above this saturates a count whatever else is added, so holding it there changes
// nothing and keeps the sums within 32 bits.
constexpr double kSignalCeiling = double(1 << 30);

// Nodes from their level (offset and drift), noise and, where blobs reach, signal in counts.
template <bool kWithSignal>
inline void drawNodesOf(const int32_t* level, const float* noise, const int32_t* signal,
                        float sigma, size_t count, uint16_t* out) {
    for (size_t i = 0; i < count; ++i) {
        // The sum cannot overflow: the level is a few thousand counts, the noise stays under 5
        // million at the largest fast sigma, and the signal is held to 2^30.
        int32_t value = level[i] + roundedFloat(noise[i] * sigma);
        if constexpr (kWithSignal) value += signal[i];
        out[i] = static_cast<uint16_t>(std::clamp(value, 0, 65535));
    }
}

// The loops run in wider lanes where the processor has them; both give the same counts.
#if defined(PANELSQUIRE_WIDER_LANES) && defined(__x86_64__)
#define PANEL_MODEL_WIDER_LANES __attribute__((target_clones("avx2", "default")))
#else
#define PANEL_MODEL_WIDER_LANES
#endif

PANEL_MODEL_WIDER_LANES void drawNodes(const int32_t* level, const float* noise, float sigma,
                                       size_t count, uint16_t* out) {
    // The null signal is never read, because the false argument compiles that line out.
    drawNodesOf<false>(level, noise, nullptr, sigma, count, out);
}

PANEL_MODEL_WIDER_LANES void drawNodesWithSignal(const int32_t* level, const float* noise,
                                                 const int32_t* signal, float sigma, size_t count,
                                                 uint16_t* out) {
    drawNodesOf<true>(level, noise, signal, sigma, count, out);
}

}  // namespace

double PanelModel::chargerCoupling(uint32_t scanFrequencyKhz) {
    constexpr double kLineKhz = 125;
    constexpr double kLineWidthKhz = 6;
    double coupling = 0;
    for (int harmonic : {1, 3, 5}) {
        const double heard = double(harmonic) * scanFrequencyKhz;
        for (int line = 1; line <= 4; ++line) {
            // For a 200 kHz scan the nearest line is 250 kHz, so off is about -8.3 and the term is
            // practically zero.
            const double off = (heard - kLineKhz * line) / kLineWidthKhz;
            coupling += std::exp(-off * off / 2) / (double(harmonic) * line);
        }
    }
    // The sum can pass 1: at 125 kHz the first line gives 1, and the third harmonic, 375 kHz,
    // meets the third line and adds 1/9.
    return std::min(coupling, 1.0);
}

PanelModel::PanelModel(const PanelSettings& settings) : mSettings(settings) {
    makeOffsets();
}

void PanelModel::setSettings(const PanelSettings& settings) {
    const bool sameOffsets = settings.rows == mSettings.rows &&
                             settings.columns == mSettings.columns && settings.seed == mSettings.seed;
    mSettings = settings;
    if (sameOffsets) return;
    makeOffsets();
    // makeOffsets() has wiped mDefectAt, and a new shape may leave some defects outside. The copy
    // is needed because setDefects() clears mDefects before it reads its argument. Defects dropped
    // here do not return if the panel grows again.
    setDefects(std::vector<NodeDefect>(mDefects));
}

void PanelModel::makeOffsets() {
    const size_t rows = mSettings.rows;
    const size_t columns = mSettings.columns;
    const size_t nodes = rows * columns;
    mOffsets.resize(nodes);
    mDriftGain.resize(nodes);
    mDefectAt.assign(nodes, 0);
    mSignal.assign(nodes, 0);
    mNoise.assign(nodes, 0);
    mSignalCounts.assign(columns, 0);
    if (mDraws.count() != nodes) mDraws = GaussianDraws(nodes);
    // A new seed can leave both the node count and the drift as they were, so only emptying mLevel
    // makes drawFast() rebuild it.
    mLevel.clear();
    // A gentle slope across the panel, and each node's own part of up to +-300 counts.
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            const size_t i = r * columns + c;
            const uint64_t h = splitMix((uint64_t(mSettings.seed) << 32) ^ (0xA5A5ull << 20) ^ i);
            const int32_t slope = static_cast<int32_t>(400 * r / std::max<size_t>(rows, 1) +
                                                       300 * c / std::max<size_t>(columns, 1));
            // The remainder is 0 to 600, so the node's own part is -300 to 300. On a 32 x 18 panel
            // the slope ends at 387 + 283, which bounds the offsets to 2300 to 3570.
            mOffsets[i] = 2600 + slope + static_cast<int32_t>(h % 601) - 300;
            mDriftGain[i] = 512 + static_cast<int32_t>((h >> 20) % 1025);
        }
    }
}

void PanelModel::setDefects(const std::vector<NodeDefect>& defects) {
    mDefects.clear();
    std::fill(mDefectAt.begin(), mDefectAt.end(), 0);
    for (const NodeDefect& d : defects) {
        if (d.row >= mSettings.rows || d.column >= mSettings.columns) continue;
        mDefects.push_back(d);
        // Adding 1 keeps 0 free to mean no defect, since kOpen is itself 0.
        mDefectAt[size_t(d.row) * mSettings.columns + d.column] = static_cast<uint8_t>(d.kind) + 1;
    }
}

bool PanelModel::blobOf(const Contact& contact, bool glove, Blob* blob) const {
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values.
    if (!(contact.strength > 0) || !(contact.sigma > 0)) return false;
    blob->strength = glove && contact.kind != ContactKind::kPalm ? contact.strength * kGloveScale
                                                                 : contact.strength;
    // Three sigmas hold all but a count of the blob.
    blob->radius = std::min(kMaxBlobRadius, static_cast<int>(std::ceil(3 * contact.sigma)));
    // Keeps the rounded centre, plus or minus the radius, well within int for contacts placed far
    // off the panel.
    blob->x = std::clamp(contact.x, -1e6, 1e6);
    blob->y = std::clamp(contact.y, -1e6, 1e6);
    blob->spread = 2 * contact.sigma * contact.sigma;
    const int cx = static_cast<int>(std::lround(blob->x));
    const int cy = static_cast<int>(std::lround(blob->y));
    blob->firstRow = std::max(0, cy - blob->radius);
    blob->lastRow = std::min(int(mSettings.rows) - 1, cy + blob->radius);
    blob->firstColumn = std::max(0, cx - blob->radius);
    blob->lastColumn = std::min(int(mSettings.columns) - 1, cx + blob->radius);
    // A centre off the panel can still reach it: with radius 3, x = -2 covers columns 0 and 1,
    // while x = -4 gives a last column of -1 and draws nothing.
    return blob->firstRow <= blob->lastRow && blob->firstColumn <= blob->lastColumn;
}

void PanelModel::addBlob(const Blob& blob) {
    const size_t columns = mSettings.columns;
    for (int r = blob.firstRow; r <= blob.lastRow; ++r) {
        for (int c = blob.firstColumn; c <= blob.lastColumn; ++c) {
            const double dx = c - blob.x;
            const double dy = r - blob.y;
            // Overlapping blobs add up, so render() must zero the rectangle first. At the default
            // sigma of 0.8 the spread is 1.28, and a node one step from the centre gets
            // exp(-1/1.28), about 46% of the peak.
            mSignal[size_t(r) * columns + c] +=
                    blob.strength * std::exp(-(dx * dx + dy * dy) / blob.spread);
        }
    }
}

void PanelModel::drawNoise(uint64_t frameNumber) {
    mDraws.draw(splitMix(uint64_t(mSettings.seed) << 32 ^ frameNumber), mNoise.data());
}

int64_t PanelModel::nodeValue(size_t node, int64_t drift, float sigma, float noisySigma) const {
    const uint8_t defect = mDefectAt[node];
    if (defect == uint8_t(DefectKind::kOpen) + 1) return 0;
    const float s = defect == uint8_t(DefectKind::kNoisy) + 1 ? noisySigma : sigma;
    const size_t row = node / mSettings.columns;
    const size_t column = node % mSettings.columns;
    // Outside this rectangle mSignal may still hold an earlier frame's blobs, so it must count as
    // zero there.
    const bool reached = row >= mSignalRows.first && row <= mSignalRows.last &&
                         column >= mSignalColumns.first && column <= mSignalColumns.last;
    const double signal = reached ? mSignal[node] : 0.0;
    // The gain is in 1/1024, hence the shift: a drift of 1900 at gain 1536 adds 2850. drawFast()
    // shifts the same way, so both paths agree on the level.
    return mOffsets[node] + ((drift * mDriftGain[node]) >> 10) + rounded(signal) +
           rounded(mNoise[node] * s);
}

void PanelModel::render(uint64_t frameNumber, const std::vector<Contact>& contacts,
                        const PanelConditions& conditions, uint16_t* out) {
    const size_t rows = mSettings.rows;
    const size_t columns = mSettings.columns;
    const size_t nodes = mOffsets.size();

    // Only the rectangle the blobs reach holds signal; the rest is never read.
    mBlobs.clear();
    // First past the end and last at 0 makes an empty span that the min and max below can grow
    // from. With no blobs it stays empty, and no signal is cleared or read.
    mSignalRows = Span{rows, 0};
    mSignalColumns = Span{columns, 0};
    for (const Contact& contact : contacts) {
        Blob blob;
        if (!blobOf(contact, conditions.gloveMode, &blob)) continue;
        mBlobs.push_back(blob);
        mSignalRows.first = std::min<size_t>(mSignalRows.first, blob.firstRow);
        mSignalRows.last = std::max<size_t>(mSignalRows.last, blob.lastRow);
        mSignalColumns.first = std::min<size_t>(mSignalColumns.first, blob.firstColumn);
        mSignalColumns.last = std::max<size_t>(mSignalColumns.last, blob.lastColumn);
    }
    // Clears the whole joint rectangle, as nodes lying between two blobs are read too although no
    // blob may write them.
    for (size_t r = mSignalRows.first; r <= mSignalRows.last; ++r) {
        std::fill(mSignal.begin() + r * columns + mSignalColumns.first,
                  mSignal.begin() + r * columns + mSignalColumns.last + 1, 0.0);
    }
    for (const Blob& blob : mBlobs) addBlob(blob);

    int64_t drift = 0;  // counts at a gain of 1
    if (conditions.drift) {
        const double seconds = double(frameNumber) / std::max<uint32_t>(mSettings.reportRateHz, 1);
        // At 120 frames a second, frame 3600 is 30 s in, a quarter of the period, so the drift is
        // at its peak of 1900.
        drift = std::llround(kDriftAmplitude * std::sin(kTwoPi * seconds / kDriftPeriodSeconds));
    }
    const double charger = conditions.chargerConnected ? chargerSigma() : 0;
    const double base = double(mSettings.noiseLevel);
    // Independent noises add by their squares: a level of 8 with the charger at 60 gives about
    // 60.5, not 68.
    const float sigma = static_cast<float>(std::sqrt(base * base + charger * charger));
    const double noisy = std::max(base * kNoisySigmaFactor, kMinNoisySigma);
    const float noisySigma = static_cast<float>(std::sqrt(noisy * noisy + charger * charger));

    drawNoise(frameNumber);
    if (sigma < kMaxFastSigma) {
        drawFast(drift, sigma, out);
        // Open and noisy nodes are drawn apart; a later defect at a node wins, as mDefectAt says.
        for (const NodeDefect& d : mDefects) {
            const size_t i = size_t(d.row) * columns + d.column;
            out[i] = clampedCount(nodeValue(i, drift, sigma, noisySigma));
        }
    } else {
        // nodeValue() handles open and noisy nodes itself, so this path needs no second pass over
        // the defects.
        for (size_t i = 0; i < nodes; ++i) {
            out[i] = clampedCount(nodeValue(i, drift, sigma, noisySigma));
        }
    }
    // A short reads what its neighbour reads; the last node has none to short with.
    for (const NodeDefect& d : mDefects) {
        if (d.kind != DefectKind::kShort) continue;
        const size_t i = size_t(d.row) * columns + d.column;
        // On a 32 x 18 panel node 17, the end of the first row, copies node 35 below it, and node
        // 575 copies itself.
        const size_t neighbour = size_t(d.column) + 1 < columns ? i + 1
                                 : size_t(d.row) + 1 < rows     ? i + columns
                                                                : i;
        out[i] = out[neighbour];
    }
}

void PanelModel::drawFast(int64_t drift, float sigma, uint16_t* out) {
    const size_t rows = mSettings.rows;
    const size_t columns = mSettings.columns;
    // Without drift the level is built once and then reused; a changed drift or an emptied mLevel
    // rebuilds it.
    if (drift != mLevelDrift || mLevel.size() != mOffsets.size()) {
        mLevel.resize(mOffsets.size());
        for (size_t i = 0; i < mLevel.size(); ++i) {
            mLevel[i] = static_cast<int32_t>(mOffsets[i] + ((drift * mDriftGain[i]) >> 10));
        }
        mLevelDrift = drift;
    }
    const Span touched = mSignalColumns;
    const size_t width = touched.first <= touched.last ? touched.last - touched.first + 1 : 0;
    for (size_t r = 0; r < rows; ++r) {
        const size_t begin = r * columns;
        const int32_t* level = mLevel.data() + begin;
        const float* noise = mNoise.data() + begin;
        if (r < mSignalRows.first || r > mSignalRows.last || width == 0) {
            drawNodes(level, noise, sigma, columns, out + begin);
            continue;
        }
        // rounded() of the signal, which is never negative.
        const double* signal = mSignal.data() + begin + touched.first;
        int32_t* counts = mSignalCounts.data();
        for (size_t k = 0; k < width; ++k) {
            // The minimum comes before the cast, because casting a double beyond int32_t is
            // undefined.
            counts[k] = static_cast<int32_t>(std::min(kSignalCeiling, signal[k]) + 0.5);
        }
        // The row is drawn in three stretches, and counts starts at touched.first, not at column
        // 0. With columns 4 to 10 touched out of 18 they are 4, 7 and 7 nodes long; an outer one
        // is empty when a blob reaches that edge.
        drawNodes(level, noise, sigma, touched.first, out + begin);
        drawNodesWithSignal(level + touched.first, noise + touched.first, counts, sigma, width,
                            out + begin + touched.first);
        const size_t after = touched.last + 1;
        drawNodes(level + after, noise + after, sigma, columns - after, out + begin + after);
    }
}

}  // namespace emulator
}  // namespace glintPad
