/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "emulator/scenario/Stroke.h"

#include <algorithm>
#include <cmath>

namespace glintPad {
namespace emulator {

namespace {

// Turns a scripted stroke and a moment into touch contacts: contactsAt asks activeAt first, then
// works out positions from the elapsed share of the duration, keeping no state between calls.
constexpr double kPi = 3.141592653589793;

}  // namespace

bool Stroke::activeAt(double ms) const {
    if (ms < startMs) return false;
    // The end is exclusive: start 100 with duration 50 is active at 149, not at 150.
    return durationMs <= 0 || ms < endMs();
}

void Stroke::contactsAt(double ms, uint16_t firstId, std::vector<Contact>* out) const {
    if (!activeAt(ms)) return;
    // How far through the stroke, 0 to 1; a hold stays where it started.
    const double progress =
            durationMs > 0 ? std::clamp((ms - startMs) / durationMs, 0.0, 1.0) : 0.0;
    Contact c;
    c.id = firstId;
    c.sigma = sigma;
    c.strength = strength;
    c.kind = kind;
    c.x = x;
    c.y = y;
    if (type == StrokeType::kSwipe) {
        c.x = x + (toX - x) * progress;
        c.y = y + (toY - y) * progress;
    }
    if (type != StrokeType::kPinch) {
        out->push_back(c);
        return;
    }
    // Each finger sits half the span from the centre: spans 4 to 10 at progress 0.5 give 7, so 3.5
    // nodes either way.
    const double half = (fromSpan + (toSpan - fromSpan) * progress) / 2;
    const double dx = half * std::cos(angleDegrees * kPi / 180);
    const double dy = half * std::sin(angleDegrees * kPi / 180);
    c.x = x - dx;
    c.y = y - dy;
    out->push_back(c);
    c.id = static_cast<uint16_t>(firstId + 1);
    c.x = x + dx;
    c.y = y + dy;
    out->push_back(c);
}

}  // namespace emulator
}  // namespace glintPad
