/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/recording/FrameSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <recordingformat/Layout.h>
#include <recordingformat/Packets.h>

namespace glintPad {
namespace emulator {

namespace {

constexpr int kFingers = 2;
constexpr uint16_t kFingerAmplitude = 1000;
constexpr uint16_t kInjectedAmplitude = 900;
constexpr double kBlobSigma = 1.0;  // nodes
constexpr int kBlobRadius = 3;      // nodes drawn around a blob's centre
constexpr uint64_t kStrokeFrames = 240;
constexpr double kTwoPi = 6.283185307179586;

uint64_t splitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// xorshift64*: fast, and enough for a noise floor.
class Noise {
  public:
    explicit Noise(uint64_t seed) : mState(seed == 0 ? 1 : seed) {}
    uint64_t next() {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return mState * 0x2545F4914F6CDD1Dull;
    }

  private:
    uint64_t mState;
};

}  // namespace

FrameSynthesizer::FrameSynthesizer(const PanelGeometry& geometry)
    : mGeometry(geometry),
      mPacketSize(recordingformat::framePacketSize(geometry.rows, geometry.columns)),
      mNodes(size_t(geometry.rows) * geometry.columns) {
    for (int i = 0; i < 4; ++i) {
        mPhase[i] = double(splitMix(uint64_t(geometry.seed) * 4 + i) % 1000) / 1000.0 * kTwoPi;
    }
}

void FrameSynthesizer::addBlob(const Blob& blob) {
    const int rows = mGeometry.rows;
    const int columns = mGeometry.columns;
    const int cx = static_cast<int>(std::lround(blob.x));
    const int cy = static_cast<int>(std::lround(blob.y));
    for (int r = std::max(0, cy - kBlobRadius); r <= std::min(rows - 1, cy + kBlobRadius); ++r) {
        for (int c = std::max(0, cx - kBlobRadius); c <= std::min(columns - 1, cx + kBlobRadius);
             ++c) {
            const double dx = c - blob.x;
            const double dy = r - blob.y;
            const double weight = std::exp(-(dx * dx + dy * dy) / (2 * kBlobSigma * kBlobSigma));
            mNodes[size_t(r) * columns + c] += static_cast<uint32_t>(blob.amplitude * weight);
        }
    }
}

void FrameSynthesizer::render(uint64_t frameNumber, uint64_t timestampNs,
                              const std::vector<InjectedTouch>& injected, uint8_t* packet) {
    const size_t rows = mGeometry.rows;
    const size_t columns = mGeometry.columns;
    memset(packet, 0, mPacketSize);

    // Four nodes of noise from each draw, each scaled into 0..noiseLevel.
    Noise noise(splitMix(uint64_t(mGeometry.seed) << 32 ^ frameNumber));
    const uint64_t noiseSpan = uint64_t(mGeometry.noiseLevel) + 1;
    for (size_t i = 0; i < mNodes.size(); i += 4) {
        uint64_t draw = noise.next();
        for (size_t k = i; k < std::min(i + 4, mNodes.size()); ++k, draw >>= 16) {
            mNodes[k] = static_cast<uint32_t>(((draw & 0xFFFF) * noiseSpan) >> 16);
        }
    }

    Blob blobs[recordingformat::kTouchSlots];
    size_t blobCount = 0;
    const double maxX = columns > 0 ? double(columns - 1) : 0;
    const double maxY = rows > 0 ? double(rows - 1) : 0;
    for (int f = 0; f < kFingers; ++f) {
        // Each finger draws strokes and lifts off for one stroke in four.
        const uint64_t stroke = (frameNumber + f * kStrokeFrames / 2) / kStrokeFrames;
        if (stroke % 4 == 3) continue;
        const double t = double(frameNumber) / kStrokeFrames * kTwoPi / (3 + f);
        Blob& b = blobs[blobCount++];
        b.x = maxX * (0.5 + 0.4 * std::sin(t + mPhase[f]));
        b.y = maxY * (0.5 + 0.4 * std::cos(t * 0.7 + mPhase[f + 2]));
        b.amplitude = kFingerAmplitude;
        b.id = static_cast<uint16_t>(f);
    }
    for (size_t i = 0; i < injected.size() && blobCount < recordingformat::kTouchSlots; ++i) {
        Blob& b = blobs[blobCount++];
        b.x = std::min(double(injected[i].x), maxX);
        b.y = std::min(double(injected[i].y), maxY);
        b.amplitude = kInjectedAmplitude;
        b.id = static_cast<uint16_t>(kFingers + i);
    }

    if (rows > 0 && columns > 0) {
        for (size_t i = 0; i < blobCount; ++i) addBlob(blobs[i]);
    }
    for (size_t i = 0; i < mNodes.size(); ++i) {
        recordingformat::putFrameNode(packet, false, i,
                                      static_cast<int32_t>(std::min<uint32_t>(mNodes[i], 0xFFFF)));
    }

    recordingformat::FrameHeader header;
    for (size_t i = 0; i < blobCount; ++i) {
        if (blobs[i].amplitude <= mGeometry.touchThreshold) continue;
        recordingformat::TouchSlot touch;
        touch.id = blobs[i].id;
        touch.x = static_cast<uint16_t>(std::lround(blobs[i].x * 256));
        touch.y = static_cast<uint16_t>(std::lround(blobs[i].y * 256));
        touch.strength = blobs[i].amplitude;
        recordingformat::putTouchSlot(packet, rows, columns, header.touchCount++, touch);
    }

    header.number = frameNumber;
    header.timestampNs = timestampNs;
    header.rows = static_cast<uint16_t>(rows);
    header.columns = static_cast<uint16_t>(columns);
    header.configChecksum = mGeometry.configChecksum;
    recordingformat::encodeFrameHeader(header, packet);
}

}  // namespace emulator
}  // namespace glintPad
