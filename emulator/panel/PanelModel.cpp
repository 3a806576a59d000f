/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/panel/PanelModel.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace glintPad {
namespace emulator {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxBlobRadius = 96;  // nodes drawn around a blob's centre, at most

uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// xorshift64*: fast, and enough for a noise floor.
class Random {
  public:
    explicit Random(uint64_t seed) : mState(seed == 0 ? 1 : seed) {}
    uint64_t next() {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return mState * 0x2545F4914F6CDD1Dull;
    }

  private:
    uint64_t mState;
};

// The standard normal's quantile (P. J. Acklam's rational approximation, good to about 1e-9).
double normalQuantile(double p) {
    static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                               -2.759285104469687e+02, 1.383577518672690e+02,
                               -3.066479806614716e+01, 2.506628277459239e+00};
    static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                               -1.556989798598866e+02, 6.680131188771972e+01,
                               -1.328068155288572e+01};
    static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                               -2.400758277161838e+00, -2.549732539343734e+00,
                               4.374664141464968e+00,  2.938163982698783e+00};
    static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                               2.445134137142996e+00, 3.754408661907416e+00};
    const double low = 0.02425;
    if (p < low || p > 1 - low) {
        const double q = std::sqrt(-2 * std::log(p < low ? p : 1 - p));
        const double x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
        return p < low ? x : -x;
    }
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// 65536 equally likely values of a standard normal: one 16-bit draw is one Gaussian sample
// (its tails end near 4.3 sigma).
const std::array<float, 65536>& gaussianTable() {
    static const std::array<float, 65536>* table = [] {
        auto* t = new std::array<float, 65536>();
        for (size_t i = 0; i < t->size(); ++i) {
            (*t)[i] = static_cast<float>(normalQuantile((double(i) + 0.5) / 65536.0));
        }
        return t;
    }();
    return *table;
}

// Rounds half away from zero, as std::lround does, without its library call and without a
// branch on the sign, which noise would make unpredictable: this runs for every node of every
// frame.
inline int64_t rounded(double x) {
    return static_cast<int64_t>(x + std::copysign(0.5, x));
}

}  // namespace

double PanelModel::chargerCoupling(uint32_t scanFrequencyKhz) {
    constexpr double kLineKhz = 125;
    constexpr double kLineWidthKhz = 6;
    double coupling = 0;
    for (int harmonic : {1, 3, 5}) {
        const double heard = double(harmonic) * scanFrequencyKhz;
        for (int line = 1; line <= 4; ++line) {
            const double off = (heard - kLineKhz * line) / kLineWidthKhz;
            coupling += std::exp(-off * off / 2) / (double(harmonic) * line);
        }
    }
    return std::min(coupling, 1.0);
}

PanelModel::PanelModel(const PanelSettings& settings) : mSettings(settings) {
    gaussianTable();
    makeOffsets();
}

void PanelModel::setSettings(const PanelSettings& settings) {
    const bool sameOffsets = settings.rows == mSettings.rows &&
                             settings.columns == mSettings.columns && settings.seed == mSettings.seed;
    mSettings = settings;
    if (sameOffsets) return;
    makeOffsets();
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
    // A gentle slope across the panel, and each node's own part of up to +-300 counts.
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c) {
            const size_t i = r * columns + c;
            const uint64_t h = splitMix((uint64_t(mSettings.seed) << 32) ^ (0xA5A5ull << 20) ^ i);
            const int32_t slope = static_cast<int32_t>(400 * r / std::max<size_t>(rows, 1) +
                                                       300 * c / std::max<size_t>(columns, 1));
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
        mDefectAt[size_t(d.row) * mSettings.columns + d.column] = static_cast<uint8_t>(d.kind) + 1;
    }
}

void PanelModel::addContact(const Contact& contact, bool glove) {
    const int rows = mSettings.rows;
    const int columns = mSettings.columns;
    if (!(contact.strength > 0) || !(contact.sigma > 0)) return;
    const double strength =
            glove && contact.kind != ContactKind::kPalm ? contact.strength * kGloveScale
                                                        : contact.strength;
    // Three sigmas hold all but a count of the blob.
    const int radius = std::min(kMaxBlobRadius, static_cast<int>(std::ceil(3 * contact.sigma)));
    const double x = std::clamp(contact.x, -1e6, 1e6);
    const double y = std::clamp(contact.y, -1e6, 1e6);
    const int cx = static_cast<int>(std::lround(x));
    const int cy = static_cast<int>(std::lround(y));
    const double spread = 2 * contact.sigma * contact.sigma;
    for (int r = std::max(0, cy - radius); r <= std::min(rows - 1, cy + radius); ++r) {
        for (int c = std::max(0, cx - radius); c <= std::min(columns - 1, cx + radius); ++c) {
            const double dx = c - x;
            const double dy = r - y;
            mSignal[size_t(r) * columns + c] += strength * std::exp(-(dx * dx + dy * dy) / spread);
        }
    }
}

void PanelModel::render(uint64_t frameNumber, const std::vector<Contact>& contacts,
                        const PanelConditions& conditions, uint16_t* out) {
    const size_t columns = mSettings.columns;
    const size_t nodes = mOffsets.size();
    const std::array<float, 65536>& gaussian = gaussianTable();

    std::fill(mSignal.begin(), mSignal.end(), 0.0);
    for (const Contact& contact : contacts) addContact(contact, conditions.gloveMode);

    int64_t drift = 0;  // counts at a gain of 1
    if (conditions.drift) {
        const double seconds = double(frameNumber) / std::max<uint32_t>(mSettings.reportRateHz, 1);
        drift = std::llround(kDriftAmplitude * std::sin(kTwoPi * seconds / kDriftPeriodSeconds));
    }
    const double charger = conditions.chargerConnected ? chargerSigma() : 0;
    const double base = double(mSettings.noiseLevel);
    const float sigma = static_cast<float>(std::sqrt(base * base + charger * charger));
    const double noisy = std::max(base * kNoisySigmaFactor, kMinNoisySigma);
    const float noisySigma = static_cast<float>(std::sqrt(noisy * noisy + charger * charger));

    // Four nodes of noise from each draw. The draws are gathered from the table first, in a
    // loop of nothing but independent loads: the table (256 KiB) is out of the cache when a
    // frame comes every few milliseconds, and this way its misses overlap instead of each
    // stalling a node's arithmetic.
    Random random(splitMix(uint64_t(mSettings.seed) << 32 ^ frameNumber));
    float* noise = mNoise.data();
    for (size_t i = 0; i < nodes; i += 4) {
        uint64_t draw = random.next();
        const size_t take = std::min<size_t>(4, nodes - i);
        for (size_t k = 0; k < take; ++k, draw >>= 16) noise[i + k] = gaussian[draw & 0xFFFF];
    }
    for (size_t i = 0; i < nodes; ++i) {
        const float g = noise[i];
        const uint8_t defect = mDefectAt[i];
        int64_t value;
        if (defect == uint8_t(DefectKind::kOpen) + 1) {
            value = 0;
        } else {
            const float s = defect == uint8_t(DefectKind::kNoisy) + 1 ? noisySigma : sigma;
            value = mOffsets[i] + ((drift * mDriftGain[i]) >> 10) + rounded(mSignal[i]) +
                    rounded(g * s);
        }
        out[i] = static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535));
    }
    // A short reads what its neighbour reads; the last node has none to short with.
    const size_t rows = mSettings.rows;
    for (const NodeDefect& d : mDefects) {
        if (d.kind != DefectKind::kShort) continue;
        const size_t i = size_t(d.row) * columns + d.column;
        const size_t neighbour = size_t(d.column) + 1 < columns ? i + 1
                                 : size_t(d.row) + 1 < rows     ? i + columns
                                                                : i;
        out[i] = out[neighbour];
    }
}

}  // namespace emulator
}  // namespace glintPad
