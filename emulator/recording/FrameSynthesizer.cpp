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

constexpr int kMaxBlobRadius = 96;  // nodes drawn around a blob's centre, at most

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
      mNodes(size_t(geometry.rows) * geometry.columns) {}

void FrameSynthesizer::addBlob(const Contact& blob) {
    const int rows = mGeometry.rows;
    const int columns = mGeometry.columns;
    if (!(blob.strength > 0) || !(blob.sigma > 0)) return;
    // Three sigmas hold all but a count of the blob.
    const int radius = std::min(kMaxBlobRadius, static_cast<int>(std::ceil(3 * blob.sigma)));
    const double cxd = std::clamp(blob.x, -1e6, 1e6);
    const double cyd = std::clamp(blob.y, -1e6, 1e6);
    const int cx = static_cast<int>(std::lround(cxd));
    const int cy = static_cast<int>(std::lround(cyd));
    for (int r = std::max(0, cy - radius); r <= std::min(rows - 1, cy + radius); ++r) {
        for (int c = std::max(0, cx - radius); c <= std::min(columns - 1, cx + radius); ++c) {
            const double dx = c - cxd;
            const double dy = r - cyd;
            const double weight = std::exp(-(dx * dx + dy * dy) / (2 * blob.sigma * blob.sigma));
            mNodes[size_t(r) * columns + c] += static_cast<uint32_t>(blob.strength * weight);
        }
    }
}

void FrameSynthesizer::applyDefects(uint64_t frameNumber) {
    const size_t rows = mGeometry.rows;
    const size_t columns = mGeometry.columns;
    // A noisy node's own noise: many times the panel's, so no limit for a sound one passes it.
    const uint64_t span = 20 * (uint64_t(mGeometry.noiseLevel) + 10) + 1;
    const uint32_t middle = static_cast<uint32_t>(span / 2);
    for (const NodeDefect& d : mDefects) {
        if (d.row >= rows || d.column >= columns) continue;
        const size_t at = size_t(d.row) * columns + d.column;
        switch (d.kind) {
            case DefectKind::kOpen:
                mNodes[at] = 0;
                break;
            case DefectKind::kShort: {
                // Reads alike with the next column, or the next row in the last column.
                const size_t other = size_t(d.column) + 1 < columns  ? at + 1
                                     : size_t(d.row) + 1 < rows ? at + columns
                                                                : at;
                mNodes[at] = mNodes[other];
                break;
            }
            case DefectKind::kNoisy: {
                Noise noise(splitMix(frameNumber * 0x10001ull + at + 1));
                const uint32_t draw = static_cast<uint32_t>(noise.next() % span);
                mNodes[at] = mNodes[at] + draw > middle ? mNodes[at] + draw - middle : 0;
                break;
            }
        }
    }
}

void FrameSynthesizer::render(uint64_t frameNumber, uint64_t timestampNs,
                              const std::vector<Contact>& contacts, uint8_t* packet) {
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

    if (rows > 0 && columns > 0) {
        for (const Contact& contact : contacts) addBlob(contact);
    }
    applyDefects(frameNumber);
    for (size_t i = 0; i < mNodes.size(); ++i) {
        recordingformat::putFrameNode(packet, false, i,
                                      static_cast<int32_t>(std::min<uint32_t>(mNodes[i], 0xFFFF)));
    }

    const double maxX = columns > 0 ? double(columns - 1) : 0;
    const double maxY = rows > 0 ? double(rows - 1) : 0;
    recordingformat::FrameHeader header;
    for (const Contact& contact : contacts) {
        if (header.touchCount >= recordingformat::kTouchSlots) break;
        if (!(contact.strength > mGeometry.touchThreshold)) continue;
        recordingformat::TouchSlot touch;
        touch.id = contact.id;
        touch.x = static_cast<uint16_t>(std::lround(std::clamp(contact.x, 0.0, maxX) * 256));
        touch.y = static_cast<uint16_t>(std::lround(std::clamp(contact.y, 0.0, maxY) * 256));
        touch.strength = static_cast<uint16_t>(std::min(contact.strength, 65535.0));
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
