/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A script of timed strokes and its JSON form (docs/controller.md, "Scripts"):
 *
 *   {"loop": false, "strokes": [
 *       {"type": "tap", "at": 0, "x": 4, "y": 10, "ms": 100, "strength": 900},
 *       {"type": "swipe", "at": 200, "x": 2, "y": 2, "toX": 15, "toY": 28, "ms": 400},
 *       {"type": "pinch", "at": 700, "x": 9, "y": 16, "fromSpan": 10, "toSpan": 3, "ms": 300},
 *       {"type": "palm", "at": 1100, "x": 9, "y": 16, "ms": 500, "size": 3}]}
 *
 * A bare array of strokes, or one stroke on its own, reads as a script that does not loop.
 * ScriptSource plays a script on the frame clock: its time is the frames since it started
 * at the report rate, so the same frames always feel the same touches.
 */

#ifndef GLINTPAD_EMULATOR_SCENARIO_SCRIPT_H
#define GLINTPAD_EMULATOR_SCENARIO_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/panel/Contact.h"
#include "emulator/scenario/Stroke.h"

namespace glintPad {
namespace emulator {

struct Script {
    std::vector<Stroke> strokes;
    bool loop = false;  // starts again when its last stroke ends (not with an endless hold)

    // When the last stroke ends; 0 when one lasts for ever.
    double lengthMs() const;
};

// Limits a script is held to, so that no client can make the panel's frames costly.
constexpr size_t kMaxStrokes = 256;
constexpr double kMaxScriptMs = 24.0 * 3600 * 1000;
constexpr double kMaxSigma = 32;
constexpr double kPositionMargin = 64;  // nodes a stroke may reach beyond the largest panel

// Stroke defaults: a bare finger, and the palm a hand resting on the panel makes.
constexpr double kDefaultStrength = 900;
constexpr double kDefaultWeakStrength = 150;
constexpr double kDefaultPalmStrength = 600;
constexpr double kDefaultSigma = kFingerSigma;
constexpr double kDefaultPalmSigma = 3.0;
constexpr double kDefaultTapMs = 100;
constexpr double kDefaultSwipeMs = 300;
constexpr double kDefaultPalmMs = 500;

// 0, or -EINVAL with why (which names the stroke and the field).
int parseScript(const std::string& json, Script* script, std::string* why);

// Ids of a script's contacts start here; a pinch takes two.
constexpr uint16_t kScriptFirstId = 16;

class ScriptSource : public ContactSource {
  public:
    // The script starts at frame originFrame; rateHz turns frames into its milliseconds.
    ScriptSource(Script script, uint64_t originFrame, uint32_t rateHz, uint16_t firstId);

    void contactsAt(uint64_t frameNumber, uint64_t timestampNs, std::vector<Contact>* out) override;
    // True once the script ended for good (it does not loop and nothing lasts).
    bool finishedAt(uint64_t frameNumber) const;
    const Script& script() const { return mScript; }

  private:
    double msAt(uint64_t frameNumber) const;

    Script mScript;
    uint64_t mOrigin;
    uint32_t mRateHz;
    uint16_t mFirstId;
};

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_SCENARIO_SCRIPT_H
