/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A scripted touch: one finger, two pinching fingers or a palm, over a stretch of time. A
 * stroke answers the contacts it makes at any moment of its life, and nothing else, so a
 * script is as deterministic as the clock it is read with.
 */

#ifndef GLINTPAD_EMULATOR_SCENARIO_STROKE_H
#define GLINTPAD_EMULATOR_SCENARIO_STROKE_H

#include <cstdint>
#include <vector>

#include "emulator/panel/Contact.h"

namespace glintPad {
namespace emulator {

enum class StrokeType : uint8_t { kTap, kHold, kSwipe, kPinch, kPalm };

struct Stroke {
    StrokeType type = StrokeType::kTap;
    double startMs = 0;     // from the start of its script
    double durationMs = 0;  // 0: a hold that lasts until the script is replaced or cleared
    double x = 0;           // column, in nodes: where it starts (a pinch: its centre)
    double y = 0;           // row
    double toX = 0;         // a swipe's end
    double toY = 0;
    double fromSpan = 0;  // a pinch: distance between its fingers at the start and the end
    double toSpan = 0;
    double angleDegrees = 0;  // a pinch: the line its fingers move on, 0 along a row
    double strength = 0;      // peak counts
    double sigma = kFingerSigma;  // nodes
    ContactKind kind = ContactKind::kFinger;

    // True while the stroke touches the panel at ms (of its script's time).
    bool activeAt(double ms) const;
    // Adds the stroke's contacts at ms, ids from firstId on (a pinch takes two).
    void contactsAt(double ms, uint16_t firstId, std::vector<Contact>* out) const;
    double endMs() const { return startMs + durationMs; }
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_SCENARIO_STROKE_H
